// Which file a name or an open file is on POSIX hosts, and giving a copy the owner, mode and time
// of its original.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/file_identity.h"
#include "host/posix/file_system_parts.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"

namespace zadazi::host {

using posix::sys;

using posix::ErrorFromErrno;
using posix::Fd;
using posix::IsOpen;

ErrorNumber ProbeName(const std::string& path) {
  struct stat st {};
  // lstat: a dangling symbolic link still occupies the name.
  if (sys.lstat(path.c_str(), &st) == 0) return kOk;
  return ErrorFromErrno(errno, kAccessDenied, path.c_str());
}

SameFileResult SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (sys.stat(a.c_str(), &sa) != 0) return {false, ErrorFromErrno(errno, kAccessDenied, a.c_str())};
  if (sys.stat(b.c_str(), &sb) != 0) return {false, ErrorFromErrno(errno, kAccessDenied, b.c_str())};
  return {sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino, kOk};
}

// A file system has one device number, whatever path reaches it.
SameFileResult LinkedFile(const std::string& from, const std::string& to) { return SameFile(from, to); }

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
  if (sys.fstat(Fd(file), &st) != 0) return {FileIdentity{}, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  return {IdentityFromStat(st), kOk};
}

IdentityResult IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (sys.lstat(path.c_str(), &st) != 0) return {FileIdentity{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
  if (!S_ISLNK(st.st_mode)) return {IdentityFromStat(st), kOk};
  // A link: the file it leads to, if any, as an open of the name would reach it.
  struct stat target {};
  FileIdentity identity = IdentityFromStat(sys.stat(path.c_str(), &target) == 0 ? target : st);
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
  if (sys.fchown(fd, owner, group) == 0) return {mode, kOk};
  if (!MeansOwnerRefused(errno)) return {0, ErrorFromErrno(errno, kAccessDenied, nullptr)};
  struct stat st {};
  if (sys.fstat(fd, &st) != 0) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
  if (st.st_gid != group && sys.fchown(fd, static_cast<uid_t>(-1), group) != 0 && !MeansOwnerRefused(errno)) {
    return {0, ErrorFromErrno(errno, kAccessDenied, nullptr)};
  }
  if (sys.fstat(fd, &st) != 0) return {0, ErrorFromErrno(errno, kDiskReadError, nullptr)};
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
  if (sys.fchmod(Fd(file), owned.mode) != 0 && !MeansNotKept(errno)) {
    return ErrorFromErrno(errno, kAccessDenied, nullptr);
  }
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(like.modifiedNanoseconds / 1000000000);
  times[1].tv_nsec = static_cast<long>(like.modifiedNanoseconds % 1000000000);
  if (sys.futimens(Fd(file), times) != 0 && !MeansNotKept(errno)) return ErrorFromErrno(errno, kAccessDenied, nullptr);
  return kOk;
}

}  // namespace zadazi::host
