// The system's entropy on POSIX hosts: getrandom where the C library has it.
#include <random>

#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

#include "host/entropy.h"

namespace zadazi::host {

std::uint64_t SystemEntropy() {
  std::uint64_t value = 0;
#if __has_include(<sys/random.h>)
  if (::getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
#endif
  // A kernel without the call: the library's device.
  std::random_device entropy;
  value = entropy();
  return value << 32 | entropy();
}

}  // namespace zadazi::host
