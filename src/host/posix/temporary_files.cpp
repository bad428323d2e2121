// The hidden temporary names of POSIX hosts: making one nobody can guess, holding it for the run,
// and removing those of runs that ended.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "host/posix/file_system_parts.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"
#include "host/publishing.h"

namespace zadazi::host {

using posix::sys;

namespace posix {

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
static bool HoldTemporary(int fd, const std::string& path) {
  if (sys.flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat held {}, named {};
  return sys.fstat(fd, &held) == 0 && sys.lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

UnnamedResult CreateNamedTemp(const std::string& dir) {
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string path = dir + RandomTempName();
    const int fd = sys.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return {UnnamedFile{}, ErrorFromErrno(errno, kAccessDenied, path.c_str())};
    if (fd < 0) continue;
    if (HoldTemporary(fd, path)) return {UnnamedFile{File{fd}, dir, path, 0, 0}, kOk};
    sys.close(fd);
    sys.unlink(path.c_str());  // the random name is this run's, whoever removed it meanwhile
  }
  // Only someone filling the directory with such names on purpose gets here.
  return {UnnamedFile{}, kAccessDenied};
}

}  // namespace posix

using posix::ErrorFromErrno;
using posix::HasTempForm;

bool IsTemporaryName(std::string_view name) { return HasTempForm(name); }


namespace {

// A temporary file whose lock can be taken has no run any more. The lock taken is shared, which
// needs only reading (network file systems lock whole files for reading so); the owner's is
// exclusive. The name is removed only while it still names the file locked.
void RemoveIfEnded(int dirFd, const char* name) {
  const int fd = sys.openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0);
  if (fd < 0) return;
  struct stat held {}, named {};
  if (sys.fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && sys.flock(fd, LOCK_SH | LOCK_NB) == 0 &&
      sys.fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    sys.unlinkat(dirFd, name, 0);
  }
  sys.close(fd);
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
