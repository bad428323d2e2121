// What the system's error numbers mean on POSIX hosts: the one translation into the run's error
// numbers, and the kinds of refusal that several operations tell apart.
#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <string>

#include "host/posix/file_system_parts.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"

namespace zadazi::host {

using posix::sys;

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
  return sys.stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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


// For an operation on a directory itself, a missing one is a missing path.
// Memory that runs out inside the C library (opendir's buffer) ends the run as any allocation
// does, not as a directory that cannot be searched.
ErrorNumber DirectoryError(int err, const std::string& dir) {
  if (err == ENOMEM) throw std::bad_alloc();
  return err == ENOENT ? kPathNotFound : ErrorFromErrno(err, kAccessDenied, dir.c_str());
}

}  // namespace posix

}  // namespace zadazi::host
