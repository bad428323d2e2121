// The room a directory leaves for new files on POSIX hosts.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/directory_room.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"

namespace zadazi::host {

using posix::sys;

using posix::ErrorFromErrno;

ErrorNumber MayCreateFilesIn(const std::string& dir) {
  // As the effective user, as the create would be; root is refused only by a read-only mount.
  if (sys.faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return kOk;
  return ErrorFromErrno(errno, kAccessDenied, dir.c_str());
}

SpaceResult FreeSpace(const std::string& dir) {
  struct statvfs fs {};
  // A file system of no blocks (proc, some FUSE ones) tells nothing of its room.
  if (sys.statvfs(dir.c_str(), &fs) != 0 || fs.f_blocks == 0 || fs.f_frsize == 0) return {};
  // Root may also take the blocks kept back for it.
  const std::uint64_t blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  return {blocks * fs.f_frsize, fs.f_frsize, true};
}

}  // namespace zadazi::host
