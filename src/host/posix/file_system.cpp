// File system operations on POSIX hosts.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>  // renameat2
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/file_system.h"
#include "host/interrupts.h"
#include "host/paths.h"
#include "host/posix/posix_io.h"
#include "host/testing.h"

namespace zadazi::host {

namespace posix {

namespace {

// The directory part of a path, for telling a missing file from a missing directory.
std::string ParentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ErrorNumber ErrorFromErrno(int err, ErrorNumber fallback, const char* path) {
  switch (err) {
    case ENOENT:
      return path != nullptr && !IsDirectory(ParentOf(path)) ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EEXIST:
      return kFileExists;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskWriteError;
    case EBADF:
      return kFileNotOpen;
    default:  // EIO included
      return fallback;
  }
}

ErrorNumber WriteToFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t want = bytes.size() < SSIZE_MAX ? bytes.size() : SSIZE_MAX;
    const ssize_t n = ::write(fd, bytes.data(), want);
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

namespace {

using posix::ErrorFromErrno;

int Fd(File file) { return static_cast<int>(file.handle); }

bool IsOpen(File file) { return file.handle >= 0 && file.handle <= INT_MAX; }

OpenResult Open(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return {File{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  return {File{fd}, kOk};
}

// Without hard links (FAT and some network file systems) link(2) fails with one of these.
bool MeansNoHardLinks(int err) {
  switch (err) {
    case EPERM:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return true;
    default:
      return false;
  }
}

}  // namespace

OpenResult OpenForReading(const std::string& path) {
  // O_NONBLOCK so that a FIFO given by mistake cannot hang the open; it is refused below and
  // the flag is cleared for regular files.
  OpenResult result = Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (result.error != kOk) return result;
  int fd = Fd(result.file);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ErrorNumber error = ErrorFromErrno(errno, kDiskReadError, nullptr);
    ::close(fd);
    return {File{}, error};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {File{}, kAccessDenied};
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ErrorNumber error = ErrorFromErrno(errno, kDiskReadError, nullptr);
    ::close(fd);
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
    ssize_t n = ::read(Fd(file), buffer.data(), want);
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
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return {static_cast<std::size_t>(n), kOk};
    if (errno != EINTR) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  }
}

// File systems that keep every file in memory: a read there never waits for a disk, though the
// system refuses to say so (EOPNOTSUPP for RWF_NOWAIT).
bool KeptInMemory(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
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
    const ssize_t n = ::preadv2(Fd(file), &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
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
  if (::lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) == -1) {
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
    const ssize_t n = ::pwrite(Fd(file), bytes.data(), want, static_cast<off_t>(offset));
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
  if (::fsync(Fd(file)) != 0 && errno != EINVAL) {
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
  if (::fsync(Fd(opened.file)) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF) {
    flushed = ErrorFromErrno(errno, kDiskWriteError, nullptr);
  }
  CloseFile(opened.file);
  return flushed;
}

SizeResult FileSize(File file) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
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
  if (::close(fd) != 0 && errno != EINTR) return ErrorFromErrno(errno, kDiskWriteError, nullptr);
  return kOk;
}

ErrorNumber EraseFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return ErrorFromErrno(errno, kAccessDenied, path.c_str());
  return kOk;
}

ErrorNumber FlushDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno, kAccessDenied, dir.c_str());
  ErrorNumber result = kOk;
  // Some file systems cannot sync a directory (EINVAL); their entries need no push.
  if (::fsync(fd) != 0 && errno != EINVAL) result = ErrorFromErrno(errno, kDiskWriteError, nullptr);
  ::close(fd);
  return result;
}

ErrorNumber MayCreateFilesIn(const std::string& dir) {
  // As the effective user, as the create would be; root is refused only by a read-only mount.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return kOk;
  return ErrorFromErrno(errno, kAccessDenied, dir.c_str());
}

SpaceResult FreeSpace(const std::string& dir) {
  struct statvfs fs {};
  // A file system of no blocks (proc, some FUSE ones) tells nothing of its room.
  if (::statvfs(dir.c_str(), &fs) != 0 || fs.f_blocks == 0 || fs.f_frsize == 0) return {};
  // Root may also take the blocks kept back for it.
  const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  return {blocks * fs.f_frsize, fs.f_frsize, true};
}

ErrorNumber ProbeName(const std::string& path) {
  struct stat st {};
  // lstat: a dangling symbolic link still occupies the name.
  if (::lstat(path.c_str(), &st) == 0) return kOk;
  return ErrorFromErrno(errno, kAccessDenied, path.c_str());
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A file system has one device number, whatever path reaches it.
bool LinkedFile(const std::string& from, const std::string& to) { return SameFile(from, to); }

// POSIX names have no aliases.
std::string LongPathName(const std::string& path) { return path; }

std::string CurrentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  // The directory was removed or cannot be named: "." still resolves relative paths.
  return ".";
}

// ---- Files published whole ------------------------------------------------------------------

namespace {

// For an operation on a directory itself, a missing one is a missing path.
// Memory that runs out inside the C library (opendir's buffer) ends the run as any allocation
// does, not as a directory that cannot be searched.
ErrorNumber DirectoryError(int err, const std::string& dir) {
  if (err == ENOMEM) throw std::bad_alloc();
  return err == ENOENT ? kPathNotFound : ErrorFromErrno(err, kAccessDenied, dir.c_str());
}

constexpr int kTempNameTries = 100;
bool hardLinksRefused = false;  // tests only
bool tempNamesUsed = false;     // tests only

// linkat through /proc/self/fd names an unnamed file without any privilege; without /proc
// mounted the named fallback is used from the start.
bool CanNameUnnamedFiles() {
  static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
  return canName;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

constexpr std::string_view kTempPrefix = ".zadazi-";
constexpr std::string_view kTempSuffix = ".tmp";

// A name nobody can guess, so that nobody can plant a file or a link there beforehand. It
// carries the process id, so that a later run can tell the file of a killed run.
std::string RandomTempName() {
  static std::random_device entropy;
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string name = std::string(kTempPrefix) + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 4; ++i) {
    unsigned value = entropy();
    for (int j = 0; j < 4; ++j, value >>= 4) name += kDigits[value & 0xFu];
  }
  return name + std::string(kTempSuffix);
}

// Whether the name has the form RandomTempName gives: the prefix, decimal digits, "-", 16
// lower-case hexadecimal digits and the suffix.
bool HasTempForm(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() - dash - 1 != 16) return false;
  for (const char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
  }
  for (const char c : name.substr(dash + 1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Takes the lock by which a run holds its temporary file, right after creating it. A later
// run that takes the lock in the instant before removes the name: then the file is no longer
// the name's, and false says to try another. Where the file system has no locks, no other run
// can judge the file either, and leaves it: the run goes on without one.
bool HoldTemporary(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

UnnamedResult CreateNamedTemp(const std::string& dir) {
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string path = dir + RandomTempName();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return {UnnamedFile{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
    if (fd < 0) continue;
    if (HoldTemporary(fd, path)) return {UnnamedFile{File{fd}, dir, path, 0, 0}, kOk};
    ::close(fd);
    ::unlink(path.c_str());  // the random name is this run's, whoever removed it meanwhile
  }
  // Only someone filling the directory with such names on purpose gets here.
  return {UnnamedFile{}, kAccessDenied};
}

// O_TMPFILE is refused in these ways by kernels or file systems that lack it.
bool MeansNoUnnamedFiles(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOTSUP;
}

// Where names can neither be linked nor renamed without replacing (a FAT volume through FUSE):
// the final name is taken with an exclusive create, which never replaces, and the written file
// is then renamed over that empty file of this run's own.
ErrorNumber NameByReservation(const UnnamedFile& unnamed, const std::string& finalPath) {
  const int reserved = ::open(finalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (reserved < 0) return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
  ::close(reserved);
  if (::rename(unnamed.tempPath.c_str(), finalPath.c_str()) != 0) {
    const ErrorNumber error = ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
    ::unlink(finalPath.c_str());
    return error;
  }
  return kOk;
}

ErrorNumber NameTempFile(const UnnamedFile& unnamed, const std::string& finalPath) {
  // A rename leaves no second name behind, not even where names cannot be removed.
  if (::renameat2(AT_FDCWD, unnamed.tempPath.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  if (errno != EINVAL && errno != ENOSYS) return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
  // No rename without replacing here: link, then remove the temporary name.
  if (::link(unnamed.tempPath.c_str(), finalPath.c_str()) != 0) {
    if (MeansNoHardLinks(errno)) return NameByReservation(unnamed, finalPath);
    return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
  }
  if (::unlink(unnamed.tempPath.c_str()) != 0) {
    const ErrorNumber error = ErrorFromErrno(errno, kAccessDenied, unnamed.tempPath.c_str());
    ::unlink(finalPath.c_str());
    return error;
  }
  return kOk;
}

}  // namespace

void UseTempNamesForTesting(bool use) { tempNamesUsed = use; }

bool IsTemporaryName(std::string_view name) { return HasTempForm(name); }

namespace {

UnnamedResult CreateUnnamedOrNamed(const std::string& dir) {
#ifdef O_TMPFILE
  if (CanNameUnnamedFiles() && !tempNamesUsed) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return {UnnamedFile{File{fd}, dir, "", 0, 0}, kOk};
    if (!MeansNoUnnamedFiles(errno)) return {UnnamedFile{}, DirectoryError(errno, dir)};
  }
#endif
  return CreateNamedTemp(dir);
}

}  // namespace

UnnamedResult CreateUnnamedFile(const std::string& dir) {
  UnnamedResult created = CreateUnnamedOrNamed(dir);
  if (created.error != kOk) return created;
  struct stat st {};
  if (::fstat(Fd(created.unnamed.file), &st) != 0) {
    const ErrorNumber error = ErrorFromErrno(errno, kAccessDenied, nullptr);
    DiscardUnnamedFile(created.unnamed);
    return {UnnamedFile{}, error};
  }
  created.unnamed.device = static_cast<std::uint64_t>(st.st_dev);
  created.unnamed.inode = static_cast<std::uint64_t>(st.st_ino);
  return created;
}

ErrorNumber PublishFile(UnnamedFile& unnamed, const std::string& finalPath) {
  if (!IsOpen(unnamed.file)) return kFileNotOpen;
  const int fd = Fd(unnamed.file);
  if (unnamed.tempPath.empty()) {
    // Naming the descriptor itself takes half the time of the way through /proc, which keeps
    // the names of one hatch close together; it needs a privilege (else ENOENT) that a run
    // may lack.
    if (::linkat(fd, "", AT_FDCWD, finalPath.c_str(), AT_EMPTY_PATH) != 0) {
      if (errno != ENOENT && errno != EPERM) return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
      if (::linkat(AT_FDCWD, ProcFdPath(fd).c_str(), AT_FDCWD, finalPath.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
      }
    }
  } else {
    const ErrorNumber named = NameTempFile(unnamed, finalPath);
    if (named != kOk) return named;
    unnamed.tempPath.clear();
  }
  return kOk;
}

ErrorNumber ConfirmPublished(UnnamedFile& unnamed, const std::string& finalPath) {
  // The name must hold what was written, not something swapped in under it meanwhile.
  struct stat published {};
  if (::lstat(finalPath.c_str(), &published) != 0) {
    // The name was this file's a moment ago; unchecked, it must not stay.
    const ErrorNumber error = ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
    ::unlink(finalPath.c_str());
    CloseFile(unnamed.file);
    return error;
  }
  if (unnamed.device != static_cast<std::uint64_t>(published.st_dev) ||
      unnamed.inode != static_cast<std::uint64_t>(published.st_ino)) {
    CloseFile(unnamed.file);
    return kAccessDenied;
  }
  const ErrorNumber closed = CloseFile(unnamed.file);
  if (closed != kOk) ::unlink(finalPath.c_str());
  return closed;
}

void DiscardUnnamedFile(UnnamedFile& unnamed) {
  if (IsOpen(unnamed.file)) CloseFile(unnamed.file);
  if (!unnamed.tempPath.empty()) ::unlink(unnamed.tempPath.c_str());
  unnamed.tempPath.clear();
}

void RefuseHardLinksForTesting(bool refuse) { hardLinksRefused = refuse; }

bool MayHardLink(const FileIdentity& file, const std::string& dir) {
  struct stat st {};
  return !hardLinksRefused && ::stat(dir.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == file.device;
}

// The permission to erase a name is the directory's: a file has no attribute that forbids it.
bool ClearReadOnly(const std::string& /*path*/) { return false; }
ErrorNumber SetReadOnly(const std::string& /*path*/) { return kOk; }

namespace {

bool MeansLinkRefused(int err) { return err == EXDEV || err == EMLINK || MeansNoHardLinks(err); }

// A second name for the open file itself, as PublishFile gives it to an unnamed one.
int LinkOpenFile(int fd, const std::string& to) {
  if (::linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  if (!CanNameUnnamedFiles()) return ENOENT;
  if (::linkat(AT_FDCWD, ProcFdPath(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

ErrorNumber LinkError(int err, const std::string& path) {
  return MeansLinkRefused(err) ? kNotSameDevice : ErrorFromErrno(err, kAccessDenied, path.c_str());
}

}  // namespace

UnnamedResult OpenForLinking(const std::string& path, const std::string& dir) {
  if (hardLinksRefused) return {UnnamedFile{}, kNotSameDevice};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {UnnamedFile{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  UnnamedFile held{File{fd}, dir, "", 0, 0};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const ErrorNumber error = S_ISREG(st.st_mode) ? ErrorFromErrno(errno, kDiskReadError, nullptr) : kAccessDenied;
    DiscardUnnamedFile(held);
    return {UnnamedFile{}, error};
  }
  held.device = static_cast<std::uint64_t>(st.st_dev);
  held.inode = static_cast<std::uint64_t>(st.st_ino);
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string trial = dir + RandomTempName();
    int err = LinkOpenFile(fd, trial);
    if (err == ENOENT && !CanNameUnnamedFiles()) {
      // The held file cannot be named by itself here: the hidden name is its temporary one.
      if (::link(path.c_str(), trial.c_str()) == 0) {
        held.tempPath = trial;
        struct stat linked {};
        if (::lstat(trial.c_str(), &linked) != 0 || linked.st_ino != st.st_ino || linked.st_dev != st.st_dev) {
          DiscardUnnamedFile(held);
          return {UnnamedFile{}, kAccessDenied};  // the path led to another file meanwhile
        }
        return {held, kOk};
      }
      err = errno;
    }
    if (err == EEXIST) continue;
    if (err != 0) {
      DiscardUnnamedFile(held);
      return {UnnamedFile{}, LinkError(err, trial)};
    }
    // A trial name that cannot be erased now stays the file's temporary name, which its
    // publishing renames and its discarding erases.
    if (::unlink(trial.c_str()) != 0) held.tempPath = trial;
    return {held, kOk};
  }
  DiscardUnnamedFile(held);
  return {UnnamedFile{}, kAccessDenied};
}

OpenResult LockForHatch(const std::string& path, LockKind kind) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {File{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  const int operation = (kind == LockKind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int locked = 0;
  do {
    locked = ::flock(fd, operation);
  } while (locked != 0 && errno == EINTR && PendingInterrupt() == 0);
  if (locked != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return {File{}, kLockViolation};
  }
  // Any other refusal (a file system without such locks) leaves the file unlocked.
  return {File{fd}, kOk};
}

ErrorNumber HardLinkNoReplace(const std::string& from, const std::string& to) {
  if (hardLinksRefused) return kNotSameDevice;
  if (::link(from.c_str(), to.c_str()) == 0) return kOk;
  if (errno == EXDEV || MeansNoHardLinks(errno) || errno == EMLINK) return kNotSameDevice;
  return ErrorFromErrno(errno, kAccessDenied, errno == ENOENT ? from.c_str() : to.c_str());
}

// ---- File identity --------------------------------------------------------------------------

namespace {

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.modifiedNanoseconds =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  identity.changedNanoseconds =
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  identity.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  identity.owner = static_cast<std::uint32_t>(st.st_uid);
  identity.group = static_cast<std::uint32_t>(st.st_gid);
  identity.isSymbolicLink = S_ISLNK(st.st_mode);
  return identity;
}

}  // namespace

IdentityResult IdentityOfFile(File file) {
  if (!IsOpen(file)) return {FileIdentity{}, kFileNotOpen};
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) return {FileIdentity{}, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  return {IdentityFromStat(st), kOk};
}

IdentityResult IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {FileIdentity{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  if (!S_ISLNK(st.st_mode)) return {IdentityFromStat(st), kOk};
  // A link: the file it leads to, if any, as an open of the name would reach it.
  struct stat target {};
  FileIdentity identity = IdentityFromStat(::stat(path.c_str(), &target) == 0 ? target : st);
  identity.isSymbolicLink = true;
  return {identity, kOk};
}

namespace {

// What refuses an owner or group: no privilege, an ID the file system or namespace cannot hold.
// (ENOSYS: a file system through FUSE that has no owners, FAT say.)
bool MeansOwnerRefused(int error) {
  return error == EPERM || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// What a file system says of a mode or time it does not keep.
bool MeansNotKept(int error) { return error == ENOSYS || error == EOPNOTSUPP; }

// Gives the file the owner and group of `like` where the process may, else the group alone, as
// mv does; returns the mode bits that may then be given without handing out a privilege.
struct OwnerResult {
  mode_t mode = 0;
  ErrorNumber error = kOk;
};

OwnerResult CopyOwner(int fd, const FileIdentity& like) {
  mode_t mode = static_cast<mode_t>(like.mode);
  const uid_t owner = static_cast<uid_t>(like.owner);
  const gid_t group = static_cast<gid_t>(like.group);
  if (::fchown(fd, owner, group) == 0) return {mode, kOk};
  if (!MeansOwnerRefused(errno)) return {0, ErrorFromErrno(errno, kAccessDenied, nullptr)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  if (st.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0 && !MeansOwnerRefused(errno)) {
    return {0, ErrorFromErrno(errno, kAccessDenied, nullptr)};
  }
  if (::fstat(fd, &st) != 0) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  // Another owner's set-user-ID program must not become this user's, nor a group's another's.
  if (st.st_uid != owner) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  if (st.st_gid != group) mode &= ~static_cast<mode_t>(S_ISGID);
  return {mode, kOk};
}

}  // namespace

ErrorNumber CopyModeAndTime(File file, const FileIdentity& like) {
  if (!IsOpen(file)) return kFileNotOpen;
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  const OwnerResult owned = CopyOwner(Fd(file), like);
  if (owned.error != kOk) return owned.error;
  // A file system that keeps no modes or times (FAT through FUSE: ENOSYS) keeps the copy as it
  // made it, as it keeps no owner.
  if (::fchmod(Fd(file), owned.mode) != 0 && !MeansNotKept(errno)) return ErrorFromErrno(errno, kAccessDenied, nullptr);
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(like.modifiedNanoseconds / 1000000000);
  times[1].tv_nsec = static_cast<long>(like.modifiedNanoseconds % 1000000000);
  if (::futimens(Fd(file), times) != 0 && !MeansNotKept(errno)) return ErrorFromErrno(errno, kAccessDenied, nullptr);
  return kOk;
}

// ---- Directory listing ----------------------------------------------------------------------

NamesResult ListNames(const std::string& dir) {
  NamesResult result;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    result.error = DirectoryError(errno, dir);
    return result;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) result.error = ErrorFromErrno(errno, kDiskReadError, nullptr);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") result.names.emplace_back(name);
  }
  ::closedir(stream);
  return result;
}

struct ListingState {
  DIR* stream = nullptr;
  const dirent* entry = nullptr;  // the one NextName gave last
};

void ListingCloser::operator()(ListingState* listing) const {
  if (listing->stream != nullptr) ::closedir(listing->stream);
  delete listing;
}

ListingResult OpenListing(const std::string& dir) {
  DirectoryListing listing(new ListingState);
  listing->stream = ::opendir(dir.c_str());
  if (listing->stream == nullptr) return {nullptr, DirectoryError(errno, dir)};
  return {std::move(listing), kOk};
}

NameResult NextName(ListingState& listing) {
  for (;;) {
    errno = 0;
    listing.entry = ::readdir(listing.stream);
    if (listing.entry == nullptr) return {{}, errno == 0 ? kOk : ErrorFromErrno(errno, kDiskReadError, nullptr)};
    const std::string_view name = listing.entry->d_name;
    if (name != "." && name != "..") return {name, kOk};
  }
}

ReadResult ReadStartOfListedFile(ListingState& listing, std::span<char> buffer) {
  if (listing.entry == nullptr) return {0, kFileNotOpen};
  // What the listing tells already spares an open; links and file systems that do not tell are
  // opened, without waiting for a device or pipe.
  const unsigned char type = listing.entry->d_type;
  if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return {0, kAccessDenied};
  const int fd =
      ::openat(::dirfd(listing.stream), listing.entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {0, ErrorFromErrno(errno, kAccessDenied, nullptr)};
  ReadResult result;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size() < SSIZE_MAX ? buffer.size() : SSIZE_MAX);
    if (n >= 0) {
      result.count = static_cast<std::size_t>(n);
      break;
    }
    if (errno != EINTR) {
      result.error = ErrorFromErrno(errno, kDiskReadError, nullptr);
      break;
    }
  }
  ::close(fd);
  return result;
}

namespace {

// A temporary file whose lock can be taken has no run any more. The lock taken is shared, which
// needs only reading (network file systems lock whole files for reading so); the owner's is
// exclusive. The name is removed only while it still names the file locked.
void RemoveIfEnded(int dirFd, const char* name) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat held {}, named {};
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
      ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    ::unlinkat(dirFd, name, 0);
  }
  ::close(fd);
}

}  // namespace

void RemoveTemporariesOfEndedRuns(const std::string& dir) {
  const ListingResult listed = OpenListing(dir);
  if (listed.error != kOk) return;
  for (;;) {
    const NameResult next = NextName(*listed.listing);
    if (next.error != kOk || next.name.empty()) return;
    if (HasTempForm(next.name)) RemoveIfEnded(::dirfd(listed.listing->stream), listed.listing->entry->d_name);
  }
}

}  // namespace zadazi::host
