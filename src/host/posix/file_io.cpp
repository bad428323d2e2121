// Plain file I/O on POSIX hosts: open, read, write, flush, close, erase and lock a file.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "host/file_io.h"
#include "host/interrupts.h"
#include "host/posix/file_system_parts.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"
#include "host/testing.h"

namespace zadazi::host {

using posix::sys;

namespace posix {

ErrorNumber WriteToFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t want = bytes.size() < SSIZE_MAX ? bytes.size() : SSIZE_MAX;
    const ssize_t n = sys.write(fd, bytes.data(), want);
    if (n < 0) {
      // An interrupt ends a write that waits (a console nobody reads); the run then ends.
      if (errno == EINTR && PendingInterrupt() == 0) continue;
      return ErrorFromErrno(errno, kDiskWriteError, nullptr);
    }
    // A short count is retried: the next call either goes on or tells why it cannot.
    if (n == 0) return kDiskWriteError;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return kOk;
}

}  // namespace posix

using posix::ErrorFromErrno;
using posix::Fd;
using posix::IsOpen;

namespace {

OpenResult Open(const std::string& path, int flags) {
  int fd = sys.open(path.c_str(), flags, 0666);
  if (fd < 0) return {File{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  return {File{fd}, kOk};
}

}  // namespace

OpenResult OpenForReading(const std::string& path) {
  // O_NONBLOCK so that a FIFO given by mistake cannot hang the open; it is refused below and
  // the flag is cleared for regular files.
  OpenResult result = Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (result.error != kOk) return result;
  int fd = Fd(result.file);
  struct stat st {};
  if (sys.fstat(fd, &st) != 0) {
    ErrorNumber error = ErrorFromErrno(errno, kDiskReadError, nullptr);
    sys.close(fd);
    return {File{}, error};
  }
  if (!S_ISREG(st.st_mode)) {
    sys.close(fd);
    return {File{}, kAccessDenied};
  }
  int flags = sys.fcntl(fd, F_GETFL, 0);
  if (flags < 0 || sys.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ErrorNumber error = ErrorFromErrno(errno, kDiskReadError, nullptr);
    sys.close(fd);
    return {File{}, error};
  }
  return result;
}

// POSIX locks are advisory: another program writes all the same.
WritersKeptOut::WritersKeptOut(const std::string& /*path*/) {}
WritersKeptOut::~WritersKeptOut() = default;

OpenResult CreateNewFile(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
}

ReadResult ReadSome(File file, std::span<char> buffer) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  std::size_t want = buffer.size() < SSIZE_MAX ? buffer.size() : SSIZE_MAX;
  for (;;) {
    ssize_t n = sys.read(Fd(file), buffer.data(), want);
    if (n >= 0) return {static_cast<std::size_t>(n), kOk};
    if (errno != EINTR) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  }
}

void AdviseSequentialReading(File file) {
  if (IsOpen(file)) ::posix_fadvise(Fd(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

namespace {

ReadResult ReadAt(int fd, std::uint64_t offset, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = sys.pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<std::size_t>(n), kOk};
    if (errno != EINTR) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  }
}

// File systems that keep every file in memory: a read there never waits for a disk, though the
// system refuses to say so (EOPNOTSUPP for RWF_NOWAIT).
bool KeptInMemory(int fd) {
  struct statfs fs {};
  return sys.fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

// Whether every page of the range is in the system's cache, asked through a mapping that is
// never touched. A read without waiting also stops short of pages that are there: one marked
// to start the next read-ahead, one locked for a moment.
bool PagesInMemory(int fd, std::uint64_t offset, std::size_t length) {
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = offset / page * page;
  const std::size_t span = static_cast<std::size_t>(offset + length - from);
  void* mapped = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
  if (mapped == MAP_FAILED) return false;
  bool resident = true;
  unsigned char pages[64];  // a piece at a time: this runs where nothing may throw
  for (std::size_t done = 0; resident && done < span; done += sizeof pages * page) {
    const std::size_t piece = std::min<std::size_t>(span - done, sizeof pages * page);
    resident = ::mincore(static_cast<char*>(mapped) + done, piece, pages) == 0 &&
               std::all_of(pages, pages + (piece + page - 1) / page, [](unsigned char p) { return (p & 1) != 0; });
  }
  ::munmap(mapped, span);
  return resident;
}

}  // namespace

ReadResult ReadInMemoryAt(File file, std::uint64_t offset, std::span<char> buffer) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  const std::span<char> want = buffer.first(buffer.size() < SSIZE_MAX ? buffer.size() : SSIZE_MAX);
  if (want.empty()) return {0, kOk};
  std::size_t got = 0;
#ifdef RWF_NOWAIT
  iovec piece{want.data(), want.size()};
  for (;;) {
    const ssize_t n = sys.preadv2(Fd(file), &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      break;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      if (KeptInMemory(Fd(file))) return ReadAt(Fd(file), offset, want);
      break;
    }
    if (errno == EAGAIN) break;
    if (errno != EINTR) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  }
#endif
  if (got == want.size() || !PagesInMemory(Fd(file), offset + got, want.size() - got)) return {got, kOk};
  const ReadResult rest = ReadAt(Fd(file), offset + got, want.subspan(got));
  if (rest.error != kOk) return got != 0 ? ReadResult{got, kOk} : rest;
  return {got + rest.count, kOk};
}

ErrorNumber SetReadPosition(File file, std::uint64_t offset) {
  if (!IsOpen(file)) return kFileNotOpen;
  if (sys.lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) == -1) {
    return ErrorFromErrno(errno, kDiskReadError, nullptr);
  }
  return kOk;
}

ErrorNumber WriteAll(File file, std::string_view bytes) {
  if (!IsOpen(file)) return kFileNotOpen;
  return posix::WriteToFd(Fd(file), bytes);
}

ErrorNumber WriteAllAt(File file, std::uint64_t offset, std::string_view bytes) {
  if (!IsOpen(file)) return kFileNotOpen;
  while (!bytes.empty()) {
    const std::size_t want = bytes.size() < SSIZE_MAX ? bytes.size() : SSIZE_MAX;
    const ssize_t n = sys.pwrite(Fd(file), bytes.data(), want, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno, kDiskWriteError, nullptr);
    }
    if (n == 0) return kDiskWriteError;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return kOk;
}

ErrorNumber FlushToDisk(File file) {
  if (!IsOpen(file)) return kFileNotOpen;
  // EINVAL: a kind of file that cannot be synced, which has nothing to push.
  if (sys.fsync(Fd(file)) != 0 && errno != EINVAL) {
    return ErrorFromErrno(errno, kDiskWriteError, nullptr);
  }
  return kOk;
}

ErrorNumber FlushFileData(const std::string& path) {
  OpenResult opened = OpenForReading(path);
  if (opened.error != kOk) return opened.error;
  ErrorNumber flushed = kOk;
  // A file on a read-only file system has nothing to push (EROFS), and a few file systems
  // sync only what was opened for writing (EBADF): this file was not written by the run.
  if (sys.fsync(Fd(opened.file)) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF) {
    flushed = ErrorFromErrno(errno, kDiskWriteError, nullptr);
  }
  // Opened for reading only: its close loses nothing, the flush tells.
  static_cast<void>(CloseFile(opened.file));
  return flushed;
}

SizeResult FileSize(File file) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  struct stat st {};
  if (sys.fstat(Fd(file), &st) != 0) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  return {static_cast<std::uint64_t>(st.st_size), kOk};
}

ErrorNumber CloseFile(File& file) {
  if (!IsOpen(file)) {
    file.handle = -1;
    return kFileNotOpen;
  }
  int fd = Fd(file);
  file.handle = -1;
  // On Linux the descriptor is gone even when close reports EINTR, so that is no failure.
  // Other errors can mean written data was lost (network file systems report late).
  if (sys.close(fd) != 0 && errno != EINTR) return ErrorFromErrno(errno, kDiskWriteError, nullptr);
  return kOk;
}

ErrorNumber EraseFile(const std::string& path) {
  if (sys.unlink(path.c_str()) != 0) return ErrorFromErrno(errno, kAccessDenied, path.c_str());
  return kOk;
}

OpenResult LockForHatch(const std::string& path, LockKind kind) {
  const int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return {File{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  const int operation = (kind == LockKind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int locked = 0;
  do {
    locked = sys.flock(fd, operation);
  } while (locked != 0 && errno == EINTR && PendingInterrupt() == 0);
  if (locked != 0 && errno == EWOULDBLOCK) {
    sys.close(fd);
    return {File{}, kLockViolation};
  }
  // Any other refusal (a file system without such locks) leaves the file unlocked.
  return {File{fd}, kOk};
}

}  // namespace zadazi::host
