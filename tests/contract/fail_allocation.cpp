// A test-only library for LD_PRELOAD: counts the allocations the program makes from the start of
// main on, and fails one of them. ZADAZI_FAIL_ALLOCATION=N fails the N-th (only that one: the
// ones after it succeed again); ZADAZI_ALLOCATION_COUNT=PATH writes the count to PATH at exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

namespace {

using Main = int (*)(int, char**, char**);
using StartMain = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);

std::atomic<bool> counting{false};
std::atomic<unsigned long> made{0};
unsigned long failing = 0;  // 0: none
const char* countPath = nullptr;
Main programMain = nullptr;

// True when this allocation is the one to fail.
bool FailThisOne() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  if (made.fetch_add(1, std::memory_order_relaxed) + 1 != failing) return false;
  errno = ENOMEM;
  return true;
}

int CountingMain(int argc, char** argv, char** environment) {
  if (const char* text = std::getenv("ZADAZI_FAIL_ALLOCATION")) failing = std::strtoul(text, nullptr, 10);
  countPath = std::getenv("ZADAZI_ALLOCATION_COUNT");
  counting = true;
  return programMain(argc, argv, environment);
}

// Written at exit without allocating: the count is the last thing the run does.
__attribute__((destructor)) void WriteCount() {
  if (countPath == nullptr) return;
  char digits[32];
  std::size_t length = 0;
  for (unsigned long value = made.load(); length == 0 || value != 0; value /= 10) digits[length++] = char('0' + value % 10);
  char text[32];
  for (std::size_t i = 0; i < length; ++i) text[i] = digits[length - 1 - i];
  const int file = open(countPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return;
  if (write(file, text, length) != static_cast<ssize_t>(length)) {
    // Nothing to report to: the test sees a short count file.
  }
  close(file);
}

}  // namespace

extern "C" int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*loaderFini)(), void* stackEnd) {
  programMain = main;
  const auto start = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
  return start(CountingMain, argc, argv, init, fini, loaderFini, stackEnd);
}

extern "C" void* malloc(std::size_t size) { return FailThisOne() ? nullptr : __libc_malloc(size); }

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return FailThisOne() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  return FailThisOne() ? nullptr : __libc_realloc(block, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  return FailThisOne() ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (FailThisOne()) return ENOMEM;
  void* aligned = __libc_memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}
