// A test-only library for LD_PRELOAD: a file system reached through a path that holds "full"
// reports no free block, as a full disk does. Every other path is left alone.
#include <dlfcn.h>
#include <sys/statvfs.h>

#include <cstring>

namespace {
using StatvfsFunction = int (*)(const char*, struct statvfs*);
}  // namespace

extern "C" int statvfs(const char* path, struct statvfs* buffer) noexcept {
  static const StatvfsFunction next = reinterpret_cast<StatvfsFunction>(dlsym(RTLD_NEXT, "statvfs"));
  const int result = next(path, buffer);
  if (result == 0 && std::strstr(path, "full") != nullptr) {
    buffer->f_bfree = 0;
    buffer->f_bavail = 0;
  }
  return result;
}
