// A test-only library for LD_PRELOAD: reads from regular files return at most
// ZADAZI_SLOW_READ_BYTES bytes and take ZADAZI_SLOW_READ_MS milliseconds, so that a small
// file keeps a step busy long enough to show its progress. Other reads are left alone.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

long Setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const ReadFunction next = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const long bytes = Setting("ZADAZI_SLOW_READ_BYTES", 16384);
    const long ms = Setting("ZADAZI_SLOW_READ_MS", 100);
    if (bytes > 0 && count > static_cast<size_t>(bytes)) count = static_cast<size_t>(bytes);
    const timespec pause{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
  }
  return next(fd, buffer, count);
}
