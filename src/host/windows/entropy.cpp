// The system's entropy on Windows: the C library's rand_s, through std::random_device.
#include <random>

#include "host/entropy.h"

namespace zadazi::host {

std::uint64_t SystemEntropy() {
  std::random_device entropy;
  const std::uint64_t high = entropy();
  return high << 32 | entropy();
}

}  // namespace zadazi::host
