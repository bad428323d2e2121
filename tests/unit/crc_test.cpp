// The CRC-32: the check value, the block routines, the combine, the hexadecimal text and the
// file's CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crc/crc.h"
#include "host/file_system.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

// The running value after one more byte, worked out bit by bit, independent of any table.
std::uint32_t BitwiseStep(std::uint8_t byte, std::uint32_t crc) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  return crc;
}

std::uint32_t BitwiseCrc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : bytes) crc = BitwiseStep(static_cast<std::uint8_t>(byte), crc);
  return ~crc;
}

TEST(Crc32Test, CheckValueAndHexText) {
  EXPECT_EQ(BitwiseCrc32("123456789"), 0xCBF43926u);

  EXPECT_EQ(HexLong(0), "00000000");
  EXPECT_EQ(HexLong(26), "0000001A");
  EXPECT_EQ(HexLong(0xCBF43926u), "CBF43926");
  EXPECT_EQ(HexLong(0xFFFFFFFFu), "FFFFFFFF");
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST(Crc32BlockTest, CheckValueThroughBothRoutines) {
  EXPECT_EQ(~UpdateCrc32Block("123456789", 0xFFFFFFFFu), 0xCBF43926u) << Crc32BlockRoutineName();
  EXPECT_EQ(~UpdateCrc32BlockReference("123456789", 0xFFFFFFFFu), 0xCBF43926u);
}

// Fast kernels take separate paths for short tails, unaligned heads and wide strides: every
// length to 4096 at every start within a cache line, from a running value that is not the
// initial one, so that a slip in the inversion at either end shows as well.
TEST(Crc32BlockTest, BothRoutinesMatchTheByteStepAtEveryLengthAndAlignment) {
  constexpr std::size_t kMaxLength = 4096;
  constexpr std::size_t kAlignments = 64;
  const std::string buffer = RandomBytes(kMaxLength + kAlignments, 1);
  for (std::size_t alignment = 0; alignment < kAlignments; ++alignment) {
    const std::uint32_t start = 0x9E3779B9u * static_cast<std::uint32_t>(alignment + 1);
    std::uint32_t expected = start;
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      const std::string_view bytes(buffer.data() + alignment, length);
      ASSERT_EQ(UpdateCrc32Block(bytes, start), expected)
          << Crc32BlockRoutineName() << ", length " << length << " at alignment " << alignment;
      // The portable routine is slow in checking builds; eight starts cover its tail handling.
      if (alignment < 8) {
        ASSERT_EQ(UpdateCrc32BlockReference(bytes, start), expected) << length;
      }
      if (length < kMaxLength) expected = BitwiseStep(static_cast<std::uint8_t>(bytes.data()[length]), expected);
    }
  }
}

// A file is read in pieces of whatever size the system hands out: the value must not depend
// on where the pieces end.
TEST(Crc32BlockTest, RandomSplitsGiveTheWholeBuffersValue) {
  const std::string buffer = RandomBytes(4 * 1024 * 1024 + 3, 2);
  const std::uint32_t whole = UpdateCrc32BlockReference(buffer, 0xFFFFFFFFu);
  std::mt19937 generator(3);
  for (int round = 0; round < 8; ++round) {
    std::uniform_int_distribution<std::size_t> pieceSize(0, round % 2 == 0 ? 100 : 300 * 1024);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < buffer.size();) {
      const std::size_t size = std::min(pieceSize(generator), buffer.size() - at);
      crc = UpdateCrc32Block(std::string_view(buffer).substr(at, size), crc);
      at += size;
    }
    EXPECT_EQ(crc, whole) << Crc32BlockRoutineName() << ", round " << round;
  }
}

// Two parts hashed apart, the second from 0, give the whole's value: at the ends, inside a
// byte step's eight, at a block's edge, from a running value that is not the initial one.
TEST(Crc32CombineTest, TwoPartsGiveTheWholesValue) {
  const std::string buffer = RandomBytes(300 * 1024 + 7, 4);
  const std::uint32_t start = 0x12345678u;
  const std::uint32_t whole = UpdateCrc32BlockReference(buffer, start);
  for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{128 * 1024},
                                  buffer.size() - 1, buffer.size()}) {
    const std::string_view first = std::string_view(buffer).substr(0, split);
    const std::string_view second = std::string_view(buffer).substr(split);
    EXPECT_EQ(CombineCrc32(UpdateCrc32BlockReference(first, start), UpdateCrc32BlockReference(second, 0),
                           second.size()),
              whole)
        << "split at " << split;
  }
}

// A tail hashed block by block backwards, as the second thread reads a file's end, gives the
// value from 0 of the whole: blocks of one size, a short first one, and sizes that change.
TEST(Crc32CombineTest, BlocksPrependedGiveTheWholesValueFromZero) {
  const std::string buffer = RandomBytes(1024 * 1024 + 5, 5);
  for (const std::size_t blockSize : {std::size_t{1}, std::size_t{7}, std::size_t{128 * 1024}, std::size_t{0}}) {
    std::mt19937 generator(6);
    std::uniform_int_distribution<std::size_t> randomSize(0, 200 * 1024);
    BackwardCrc32 tail;
    for (std::size_t end = blockSize == 1 ? 4096 : buffer.size(); end > 0;) {
      const std::size_t size = std::min(blockSize == 0 ? randomSize(generator) : blockSize, end);
      tail.Prepend(std::string_view(buffer).substr(end - size, size));
      end -= size;
    }
    const std::string_view whole = std::string_view(buffer).substr(0, blockSize == 1 ? 4096 : buffer.size());
    EXPECT_EQ(tail.fromZero(), UpdateCrc32BlockReference(whole, 0)) << "blocks of " << blockSize;
  }
}

using FileCrc32Test = TempDirTest;

TEST_F(FileCrc32Test, KnownContents) {
  struct Case {
    std::string_view content;
    std::string_view crc;
  };
  const Case cases[] = {{"", "00000000"}, {"123456789", "CBF43926"}};
  for (const Case& c : cases) {
    Put("file.zip", c.content);
    const HashedFile hashed = FileCrc32(console_, dir_ + "file.zip");
    EXPECT_EQ(hashed.crcText, c.crc) << c.content;
    EXPECT_EQ(hashed.identity.size, c.content.size());
  }
}

TEST_F(FileCrc32Test, SizesAroundTheReadBlock) {
  const std::size_t block = 128 * 1024;
  const std::size_t sizes[] = {block - 1, block, block + 1, 3 * block};
  for (std::size_t size : sizes) {
    std::string content(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(size);
    for (char& c : content) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    Put("file.zip", content);
    // The copy written during the same read holds exactly the bytes hashed.
    const host::UnnamedResult copy = host::CreateUnnamedFile(dir_);
    ASSERT_EQ(copy.error, host::kOk);
    const HashedFile hashed = FileCrc32(console_, dir_ + "file.zip", copy.unnamed.file);
    EXPECT_EQ(hashed.crcText, HexLong(BitwiseCrc32(content))) << size << " bytes";
    host::UnnamedFile published = copy.unnamed;
    ASSERT_EQ(host::PublishFile(published, dir_ + "copy.zip"), host::kOk);
    EXPECT_EQ(Get("copy.zip"), content) << size << " bytes";
    std::filesystem::remove(dir_ + "copy.zip");
  }
}

// A large file is read by two threads where the system holds it in memory (a file just
// written), one from the start and one backwards from the end, and they meet at a block's edge
// wherever they get to: their values joined give the file's, whether the end's block is whole or
// ends at any offset within a page or at a page's edge, and on a file system that keeps its files
// in memory (tmpfs), which cannot tell what it holds, too. A copy made in the same read holds
// the file's bytes, each thread having written its part.
TEST_F(FileCrc32Test, LargeFilesReadFromBothEnds) {
  constexpr std::size_t kBlock = 128 * 1024;
  constexpr std::size_t kSmallest = std::size_t{8} << 20;
  const std::size_t sizes[] = {kSmallest,         kSmallest + 1,          kSmallest + 4095,
                               kSmallest + 4096,  kSmallest + 5 * 4096 + 17, kSmallest + kBlock - 1,
                               kSmallest + kBlock + 1, (std::size_t{12} << 20) + 12345};
  std::vector<std::string> dirs = {dir_};
  const std::string inMemory = "/dev/shm/zadazi-crc-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm") && std::filesystem::create_directory(inMemory, error)) {
    dirs.push_back(inMemory + "/");
  }
  for (const std::string& dir : dirs) {
    for (const std::size_t size : sizes) {
      const std::string content = RandomBytes(size, static_cast<std::uint32_t>(size));
      std::ofstream(dir + "file.zip", std::ios::binary) << content;
      const std::string expected = HexLong(~UpdateCrc32BlockReference(content, 0xFFFFFFFFu));
      // The threads meet elsewhere each time.
      for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(FileCrc32(console_, dir + "file.zip").crcText, expected) << dir << ", " << size << " bytes";
      }
      const host::UnnamedResult copy = host::CreateUnnamedFile(dir_);
      ASSERT_EQ(copy.error, host::kOk);
      EXPECT_EQ(FileCrc32(console_, dir + "file.zip", copy.unnamed.file).crcText, expected) << size << " bytes";
      host::UnnamedFile published = copy.unnamed;
      ASSERT_EQ(host::PublishFile(published, dir_ + "copy.zip"), host::kOk);
      ASSERT_EQ(host::ConfirmPublished(published, dir_ + "copy.zip"), host::kOk);
      EXPECT_TRUE(Get("copy.zip") == content) << dir << ", the copy of " << size << " bytes differs";
      std::filesystem::remove(dir_ + "copy.zip");
    }
  }
  std::filesystem::remove_all(inMemory, error);
}

// A file cut short or grown while both threads read it is refused; where the change came
// before the file was opened or after it was read, the value is that of the file as it then
// was. Never a value of some of its bytes.
TEST_F(FileCrc32Test, LargeFileChangedDuringTheRead) {
  constexpr std::size_t kSize = std::size_t{48} << 20;
  const std::string content = RandomBytes(kSize, 5);
  const std::string path = dir_ + "file.zip";
  const auto crcOf = [](std::string_view bytes) { return HexLong(~UpdateCrc32BlockReference(bytes, 0xFFFFFFFFu)); };
  const struct Change {
    std::function<void()> make;
    std::string crcAfter;
  } changes[] = {
      {[&] { std::filesystem::resize_file(path, kSize / 2); }, crcOf(std::string_view(content).substr(0, kSize / 2))},
      {[&] { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }, crcOf(content + "more")},
  };
  const std::string crcBefore = crcOf(content);
  int refused = 0;
  std::atomic<int> keptOut = 0;  // where the host keeps writers out while the run reads (Windows)
  for (int round = 0; round < 12; ++round) {
    const Change& change = changes[round % 2];
    Put("file.zip", content);
    std::thread changer([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(400 * (round / 2)));
      try {
        change.make();
      } catch (const std::filesystem::filesystem_error&) {
        ++keptOut;
      }
    });
    std::string shown;
    std::string crc;
    const int end = EndCodeOf([&](Console& console) { crc = FileCrc32(console, path).crcText; }, &shown);
    changer.join();
    if (end == 1) {
      ++refused;
      // Or, where the host keeps writers out (Windows), a change that held the file first.
      EXPECT_TRUE(shown.find("changed while it was being hatched") != std::string::npos ||
                  shown.find("another program has it open") != std::string::npos)
          << shown;
    } else {
      ASSERT_EQ(end, -1) << shown;
      EXPECT_TRUE(crc == crcBefore || crc == change.crcAfter) << "round " << round << ": " << crc;
    }
  }
  EXPECT_GT(refused + keptOut, 0) << "no change came during a read: the test proved nothing";
}

TEST_F(FileCrc32Test, MissingFileEndsTheRunWithOne) {
  EXPECT_EQ(EndCodeOf([&](Console& console) { FileCrc32(console, dir_ + "missing.zip"); }), 1);
}

}  // namespace
}  // namespace zadazi
