// Reading a part of a file from a second thread, on POSIX hosts.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "host/parallel_reading.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"

namespace zadazi::host {

namespace {

bool IsOpen(File file) { return file.handle >= 0 && file.handle <= INT_MAX; }
int Fd(File file) { return static_cast<int>(file.handle); }

// A rotating disk read ahead this far (twice as far for a file read from start to end) seeks
// between two places once per several MiB of each, a few per cent of the time.
constexpr long kFarReadAheadKb = 4096;

// The number a file of the system's (/sys) holds; -1 where there is none.
long NumberIn(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end == text ? -1 : value;
}

}  // namespace

ReadResult ReadAtOffset(File file, std::uint64_t offset, std::span<char> buffer) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  const std::size_t want = buffer.size() < SSIZE_MAX ? buffer.size() : SSIZE_MAX;
  for (;;) {
    const ssize_t n = posix::sys.pread(Fd(file), buffer.data(), want, static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<std::size_t>(n), kOk};
    if (errno != EINTR) return {0, posix::ErrorFromErrno(errno, kDiskReadError, nullptr)};
  }
}

bool TwoPlacesReadWell(File file) {
  struct stat status {};
  if (!IsOpen(file) || posix::sys.fstat(Fd(file), &status) != 0) return false;
  const std::string device =
      "/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  for (const char* queue : {"/queue/", "/../queue/"}) {  // a whole disk, or a partition of one
    const long rotational = NumberIn(device + queue + "rotational");
    if (rotational < 0) continue;
    return rotational == 0 || NumberIn(device + queue + "read_ahead_kb") >= kFarReadAheadKb;
  }
  return false;
}

bool ByteInMemory(File file, std::uint64_t offset) {
  if (!IsOpen(file)) return false;
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = offset / page * page;
  // A mapping that is never touched: mincore only looks.
  void* mapped = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, Fd(file), static_cast<off_t>(from));
  if (mapped == MAP_FAILED) return false;
  unsigned char resident = 0;
  const bool inMemory = ::mincore(mapped, page, &resident) == 0 && (resident & 1) != 0;
  ::munmap(mapped, page);
  return inMemory;
}

}  // namespace zadazi::host
