// File system operations on POSIX hosts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>  // renameat2
#include <string>
#include <vector>

#include "host/host.h"
#include "host/posix/posix_io.h"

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
      if (errno == EINTR) continue;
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

OpenResult CreateNewFile(const std::string& path) {
  return Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
}

OpenResult OpenForAppending(const std::string& path) {
  return Open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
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

ErrorNumber WriteAll(File file, std::string_view bytes) {
  if (!IsOpen(file)) return kFileNotOpen;
  return posix::WriteToFd(Fd(file), bytes);
}

ErrorNumber FlushToDisk(File file) {
  if (!IsOpen(file)) return kFileNotOpen;
  // EINVAL: a kind of file that cannot be synced, which has nothing to push.
  if (::fsync(Fd(file)) != 0 && errno != EINVAL) {
    return ErrorFromErrno(errno, kDiskWriteError, nullptr);
  }
  return kOk;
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

ErrorNumber LinkNoReplace(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return kOk;
  int linkError = errno;
  if (linkError == ENOENT) {
    // Either name can be the missing one; blame `from` if it is gone, else `to`'s directory.
    struct stat st {};
    const std::string& culprit = ::lstat(from.c_str(), &st) != 0 ? from : to;
    return ErrorFromErrno(linkError, kAccessDenied, culprit.c_str());
  }
  if (!MeansNoHardLinks(linkError)) return ErrorFromErrno(linkError, kAccessDenied, to.c_str());
  // No hard links here: move the file instead, still refusing to replace `to`. `from` is then
  // gone, which callers tolerate because they erase it next and a missing name is fine there.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  int renameError = errno;
  // The file system cannot rename without replacing either; report why the link failed.
  if (renameError == EINVAL || renameError == ENOSYS || MeansNoHardLinks(renameError)) {
    return ErrorFromErrno(linkError, kAccessDenied, to.c_str());
  }
  return ErrorFromErrno(renameError, kAccessDenied, to.c_str());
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

std::string ProcessTag() { return std::to_string(::getpid()); }

}  // namespace zadazi::host
