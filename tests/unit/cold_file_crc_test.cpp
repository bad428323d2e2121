// The CRC of a large file the system does not hold in memory, read by two threads from its start
// and from its middle on; the file is taken out of the page cache before each read (POSIX).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "crc/crc.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

std::string CrcOf(std::string_view bytes) { return HexLong(~UpdateCrc32BlockReference(bytes, 0xFFFFFFFFu)); }

// Flushes the file and takes its pages out of the page cache; false where they stay (tmpfs).
bool Evict(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool evicted = ::fsync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  const long page = ::sysconf(_SC_PAGESIZE);
  void* mapped = evicted && size > 0 ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0)
                                     : MAP_FAILED;
  if (mapped != MAP_FAILED) {
    unsigned char last = 0;
    const off_t lastPage = (size - 1) / page * page;
    evicted = ::mincore(static_cast<char*>(mapped) + lastPage, 1, &last) == 0 && (last & 1) == 0;
    ::munmap(mapped, static_cast<std::size_t>(size));
  }
  ::close(fd);
  return evicted;
}

using ColdFileCrc32Test = TempDirTest;

// The middle falls on a read block's edge of the first half; the second thread's last read ends
// wherever the file does, and the main thread takes over where the second thread got when it
// reaches the middle. The values joined give the file's, and a copy made in the same read holds
// its bytes, each thread having written its part.
TEST_F(ColdFileCrc32Test, TwoHalvesGiveTheFilesValueAndCopy) {
  constexpr std::size_t kBlock = 128 * 1024;
  constexpr std::size_t kSmallest = std::size_t{8} << 20;
  const std::size_t sizes[] = {kSmallest, kSmallest + 1, kSmallest + 4095, kSmallest + 2 * kBlock - 1,
                               kSmallest + 2 * kBlock + 4097, (std::size_t{20} << 20) + 12345};
  const std::string path = dir_ + "file.zip";
  for (const std::size_t size : sizes) {
    const std::string content = RandomBytes(size, static_cast<std::uint32_t>(size));
    Put("file.zip", content);
    if (!Evict(path)) GTEST_SKIP() << dir_ << " keeps its files in memory";
    EXPECT_EQ(FileCrc32(console_, path).crcText, CrcOf(content)) << size << " bytes";
    const host::UnnamedResult copy = host::CreateUnnamedFile(dir_);
    ASSERT_EQ(copy.error, host::kOk);
    ASSERT_TRUE(Evict(path));
    EXPECT_EQ(FileCrc32(console_, path, copy.unnamed.file).crcText, CrcOf(content)) << size << " bytes";
    host::UnnamedFile published = copy.unnamed;
    ASSERT_EQ(host::PublishFile(published, dir_ + "copy.zip"), host::kOk);
    ASSERT_EQ(host::ConfirmPublished(published, dir_ + "copy.zip"), host::kOk);
    EXPECT_TRUE(Get("copy.zip") == content) << "the copy of " << size << " bytes differs";
    std::filesystem::remove(dir_ + "copy.zip");
  }
}

// A file cut short or grown while both threads read it from the disk is refused, or hashed as
// it was before or after the change: never a value of some of its bytes.
TEST_F(ColdFileCrc32Test, FileChangedDuringTheRead) {
  constexpr std::size_t kSize = std::size_t{48} << 20;
  const std::string content = RandomBytes(kSize, 7);
  const std::string path = dir_ + "file.zip";
  const struct Change {
    std::function<void()> make;
    std::string crcAfter;
  } changes[] = {
      {[&] { std::filesystem::resize_file(path, kSize / 2 + 1000); },
       CrcOf(std::string_view(content).substr(0, kSize / 2 + 1000))},
      {[&] { std::filesystem::resize_file(path, kSize / 4); }, CrcOf(std::string_view(content).substr(0, kSize / 4))},
      {[&] { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }, CrcOf(content + "more")},
  };
  const std::string crcBefore = CrcOf(content);
  int refused = 0;
  for (int round = 0; round < 12; ++round) {
    const Change& change = changes[round % 3];
    Put("file.zip", content);
    if (!Evict(path)) GTEST_SKIP() << dir_ << " keeps its files in memory";
    std::thread changer([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(1000 * (round / 3)));
      change.make();
    });
    std::string shown;
    std::string crc;
    const int end = EndCodeOf([&](Console& console) { crc = FileCrc32(console, path).crcText; }, &shown);
    changer.join();
    if (end == 1) {
      ++refused;
      EXPECT_NE(shown.find("changed while it was being hatched"), std::string::npos) << shown;
    } else {
      ASSERT_EQ(end, -1) << shown;
      EXPECT_TRUE(crc == crcBefore || crc == change.crcAfter) << "round " << round << ": " << crc;
    }
  }
  EXPECT_GT(refused, 0) << "no change came during a read: the test proved nothing";
}

}  // namespace
}  // namespace zadazi
