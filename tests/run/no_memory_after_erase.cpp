// A test-only library for LD_PRELOAD: once the process has erased a name (unlink) other than a
// hidden one of its own (.zadazi-...), every later allocation fails, as memory that runs out
// right after -k has erased the file's old name.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

bool nameErased = false;

// The hidden names a run gives and erases itself, such as the trial of a second name.
bool HiddenName(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/') name = c + 1;
  }
  const char hidden[] = ".zadazi-";
  for (std::size_t i = 0; i + 1 < sizeof hidden; ++i) {
    if (name[i] != hidden[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int unlink(const char* path) {
  const long result = syscall(SYS_unlinkat, AT_FDCWD, path, 0);
  if (result == 0 && !HiddenName(path)) nameErased = true;
  return static_cast<int>(result);
}

extern "C" void* malloc(std::size_t size) {
  if (nameErased) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
