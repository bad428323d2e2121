// A test-only library for LD_PRELOAD: once the process has erased a name (unlink), every later
// allocation fails, as memory that runs out right after -k has erased the file's old name.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

namespace {
bool nameErased = false;
}  // namespace

extern "C" int unlink(const char* path) {
  const long result = syscall(SYS_unlinkat, AT_FDCWD, path, 0);
  if (result == 0) nameErased = true;
  return static_cast<int>(result);
}

extern "C" void* malloc(std::size_t size) {
  if (nameErased) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
