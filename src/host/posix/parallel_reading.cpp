// Reading a part of a file from a second thread, on POSIX hosts.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "host/parallel_reading.h"
#include "host/posix/posix_io.h"

namespace zadazi::host {

namespace {

bool IsOpen(File file) { return file.handle >= 0 && file.handle <= INT_MAX; }
int Fd(File file) { return static_cast<int>(file.handle); }

}  // namespace

ReadResult ReadAtOffset(File file, std::uint64_t offset, std::span<char> buffer) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  const std::size_t want = buffer.size() < SSIZE_MAX ? buffer.size() : SSIZE_MAX;
  for (;;) {
    const ssize_t n = ::pread(Fd(file), buffer.data(), want, static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<std::size_t>(n), kOk};
    if (errno != EINTR) return {0, posix::ErrorFromErrno(errno, kDiskReadError, nullptr)};
  }
}

bool ReadsAtOffset() { return true; }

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
