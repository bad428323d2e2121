// The POSIX host made to act as where the system refuses a kind of call.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

#include "host/testing.h"
#include "refused_calls.h"

namespace zadazi::testing {

namespace {

using Link = int(const char* from, const char* to);
using LinkAt = int(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);
using Open = int(const char* path, int flags, mode_t mode);
using Fsync = int(int fd);

const char* throwWords = nullptr;
bool thrown = false;

int LinkBetweenFileSystems(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

// A file written unnamed has no name yet, and gets its first one as on any file system; a file
// that has one gets no second.
int LinkAtBetweenFileSystems(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) {
  struct stat source {};
  // linkat leaves a symbolic link unfollowed unless asked, fstatat follows it unless told not to;
  // the flag is turned round so both look at the same file.
  const int follow = (flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW;
  const int looked =
      (flags & AT_EMPTY_PATH) != 0 ? ::fstat(fromDirFd, &source) : ::fstatat(fromDirFd, from, &source, follow);
  // If the look failed, the real linkat is called and reports its own error.
  if (looked == 0 && source.st_nlink > 0) {
    errno = EXDEV;
    return -1;
  }
  return host::SystemsOwnCall<LinkAt>("linkat")(fromDirFd, from, toDirFd, to, flags);
}

int OpenWithoutUnnamedFiles(const char* path, int flags, mode_t mode) {
  // On Linux O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; testing for any
  // of them would also refuse plain opens of directories.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return host::SystemsOwnCall<Open>("open")(path, flags, mode);
}

int FsyncThrowingAtADirectory(int fd) {
  struct stat status {};
  if (!thrown && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    // Set before the throw, so directory flushes after it, such as those of an undo, reach the
    // system.
    thrown = true;
    if (throwWords != nullptr) throw std::runtime_error(throwWords);
    throw 42;
  }
  return host::SystemsOwnCall<Fsync>("fsync")(fd);
}

}  // namespace

HardLinksRefused::HardLinksRefused() {
  EXPECT_TRUE(host::ReplaceSystemCall<Link>("link", LinkBetweenFileSystems));
  EXPECT_TRUE(host::ReplaceSystemCall<LinkAt>("linkat", LinkAtBetweenFileSystems));
}
HardLinksRefused::~HardLinksRefused() { host::RestoreSystemCalls(); }

UnnamedFilesRefused::UnnamedFilesRefused() {
  EXPECT_TRUE(host::ReplaceSystemCall<Open>("open", OpenWithoutUnnamedFiles));
}
UnnamedFilesRefused::~UnnamedFilesRefused() { host::RestoreSystemCalls(); }

ThrowsOncePublishing::ThrowsOncePublishing(const char* words) {
  // Only the pointer is kept, so the words must live until the throw.
  throwWords = words;
  thrown = false;
  EXPECT_TRUE(host::ReplaceSystemCall<Fsync>("fsync", FsyncThrowingAtADirectory));
}
ThrowsOncePublishing::~ThrowsOncePublishing() { host::RestoreSystemCalls(); }

}  // namespace zadazi::testing
