// Unpredictable numbers from the system, to seed a generator with.
#pragma once

#include <cstdint>

namespace zadazi::host {

// 64 bits the system draws from its entropy pool: one call, where std::random_device first asks
// the processor what it offers, which costs a virtual machine about as much as a dozen calls.
[[nodiscard]] std::uint64_t SystemEntropy();

}  // namespace zadazi::host
