// A test-only library for LD_PRELOAD: the first flush of a directory (once the run has named a
// file there) throws instead, as a fault in the program would. ZADAZI_THROW=standard throws a
// std::runtime_error, ZADAZI_THROW=other an int, which no std::exception catches; unset, it
// throws nothing.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
using FsyncFunction = int (*)(int);
}  // namespace

extern "C" int fsync(int fd) {
  static const FsyncFunction next = reinterpret_cast<FsyncFunction>(dlsym(RTLD_NEXT, "fsync"));
  static bool thrown = false;
  const char* kind = std::getenv("ZADAZI_THROW");
  struct stat status {};
  if (!thrown && kind != nullptr && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    thrown = true;
    if (std::strcmp(kind, "standard") == 0) throw std::runtime_error("thrown by a test at a directory's flush");
    throw 42;
  }
  return next(fd);
}
