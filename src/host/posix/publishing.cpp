// Files published whole on POSIX hosts: written unnamed (or under a hidden temporary name), then
// given their final name without ever replacing a file, and second names for files held open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <string>

#include "host/posix/file_system_parts.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"
#include "host/publishing.h"
#include "host/testing.h"

namespace zadazi::host {

using posix::sys;

using posix::CreateNamedTemp;
using posix::DirectoryError;
using posix::ErrorFromErrno;
using posix::Fd;
using posix::IsOpen;
using posix::kTempNameTries;
using posix::MeansNoHardLinks;
using posix::RandomTempName;

namespace {

// linkat through /proc/self/fd names an unnamed file without any privilege; without /proc
// mounted the named fallback is used from the start.
bool CanNameUnnamedFiles() {
  static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
  return canName;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// O_TMPFILE is refused in these ways by kernels or file systems that lack it.
bool MeansNoUnnamedFiles(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOTSUP;
}

// Where names can neither be linked nor renamed without replacing (a FAT volume through FUSE):
// the final name is taken with an exclusive create, which never replaces, and the written file
// is then renamed over that empty file of this run's own.
ErrorNumber NameByReservation(const UnnamedFile& unnamed, const std::string& finalPath) {
  const int reserved = sys.open(finalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (reserved < 0) return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
  sys.close(reserved);
  if (sys.rename(unnamed.tempPath.c_str(), finalPath.c_str()) != 0) {
    const ErrorNumber error = ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
    sys.unlink(finalPath.c_str());
    return error;
  }
  return kOk;
}

ErrorNumber NameTempFile(const UnnamedFile& unnamed, const std::string& finalPath) {
  // A rename leaves no second name behind, not even where names cannot be removed.
  if (sys.renameat2(AT_FDCWD, unnamed.tempPath.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) == 0) {
    return kOk;
  }
  if (errno != EINVAL && errno != ENOSYS) return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
  // No rename without replacing here: link, then remove the temporary name.
  if (sys.link(unnamed.tempPath.c_str(), finalPath.c_str()) != 0) {
    if (MeansNoHardLinks(errno)) return NameByReservation(unnamed, finalPath);
    return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
  }
  if (sys.unlink(unnamed.tempPath.c_str()) != 0) {
    const ErrorNumber error = ErrorFromErrno(errno, kAccessDenied, unnamed.tempPath.c_str());
    sys.unlink(finalPath.c_str());
    return error;
  }
  return kOk;
}

}  // namespace


namespace {

UnnamedResult CreateUnnamedOrNamed(const std::string& dir) {
#ifdef O_TMPFILE
  if (CanNameUnnamedFiles()) {
    const int fd = sys.open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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
  if (sys.fstat(Fd(created.unnamed.file), &st) != 0) {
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
    if (sys.linkat(fd, "", AT_FDCWD, finalPath.c_str(), AT_EMPTY_PATH) != 0) {
      if (errno != ENOENT && errno != EPERM) return ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
      if (sys.linkat(AT_FDCWD, ProcFdPath(fd).c_str(), AT_FDCWD, finalPath.c_str(), AT_SYMLINK_FOLLOW) != 0) {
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
  if (sys.lstat(finalPath.c_str(), &published) != 0) {
    // The name was this file's a moment ago; unchecked, it must not stay.
    const ErrorNumber error = ErrorFromErrno(errno, kAccessDenied, finalPath.c_str());
    sys.unlink(finalPath.c_str());
    static_cast<void>(CloseFile(unnamed.file));  // the name is gone: nothing of the file is kept
    return error;
  }
  if (unnamed.device != static_cast<std::uint64_t>(published.st_dev) ||
      unnamed.inode != static_cast<std::uint64_t>(published.st_ino)) {
    static_cast<void>(CloseFile(unnamed.file));  // the name holds another file: this one is not kept
    return kAccessDenied;
  }
  const ErrorNumber closed = CloseFile(unnamed.file);
  if (closed != kOk) sys.unlink(finalPath.c_str());
  return closed;
}

void DiscardUnnamedFile(UnnamedFile& unnamed) {
  // Nothing of a discarded file is kept: its close has nothing left to lose.
  if (IsOpen(unnamed.file)) static_cast<void>(CloseFile(unnamed.file));
  if (!unnamed.tempPath.empty()) sys.unlink(unnamed.tempPath.c_str());
  unnamed.tempPath.clear();
}

bool MayHardLink(const FileIdentity& file, const std::string& dir) {
  struct stat st {};
  return sys.stat(dir.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == file.device;
}

// The permission to erase a name is the directory's: a file has no attribute that forbids it.
bool ClearReadOnly(const std::string& /*path*/) { return false; }
ErrorNumber SetReadOnly(const std::string& /*path*/) { return kOk; }

ErrorNumber FlushDirectory(const std::string& dir) {
  int fd = sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return ErrorFromErrno(errno, kAccessDenied, dir.c_str());
  ErrorNumber result = kOk;
  // Some file systems cannot sync a directory (EINVAL); their entries need no push.
  if (sys.fsync(fd) != 0 && errno != EINVAL) result = ErrorFromErrno(errno, kDiskWriteError, nullptr);
  sys.close(fd);
  return result;
}

namespace {

bool MeansLinkRefused(int err) { return err == EXDEV || err == EMLINK || MeansNoHardLinks(err); }

// A second name for the open file itself, as PublishFile gives it to an unnamed one.
int LinkOpenFile(int fd, const std::string& to) {
  if (sys.linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  if (!CanNameUnnamedFiles()) return ENOENT;
  if (sys.linkat(AT_FDCWD, ProcFdPath(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

ErrorNumber LinkError(int err, const std::string& path) {
  return MeansLinkRefused(err) ? kNotSameDevice : ErrorFromErrno(err, kAccessDenied, path.c_str());
}

}  // namespace

UnnamedResult OpenForLinking(const std::string& path, const std::string& dir) {
  const int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return {UnnamedFile{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  UnnamedFile held{File{fd}, dir, "", 0, 0};
  struct stat st {};
  if (sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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
      if (sys.link(path.c_str(), trial.c_str()) == 0) {
        held.tempPath = trial;
        struct stat linked {};
        if (sys.lstat(trial.c_str(), &linked) != 0 || linked.st_ino != st.st_ino || linked.st_dev != st.st_dev) {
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
    if (sys.unlink(trial.c_str()) != 0) held.tempPath = trial;
    return {held, kOk};
  }
  DiscardUnnamedFile(held);
  return {UnnamedFile{}, kAccessDenied};
}

ErrorNumber HardLinkNoReplace(const std::string& from, const std::string& to) {
  if (sys.link(from.c_str(), to.c_str()) == 0) return kOk;
  if (errno == EXDEV || MeansNoHardLinks(errno) || errno == EMLINK) return kNotSameDevice;
  return ErrorFromErrno(errno, kAccessDenied, errno == ENOENT ? from.c_str() : to.c_str());
}

}  // namespace zadazi::host
