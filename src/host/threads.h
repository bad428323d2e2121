// Threads through the platform layer.
#pragma once

#include <functional>
#include <thread>

namespace zadazi::host {

// Starts work on a thread of its own that no interrupt is delivered to (POSIX: it blocks every
// signal), so that each still reaches the main thread, where the run checks for it and undoes
// what it wrote. Throws std::system_error where no thread can be started.
[[nodiscard]] std::thread StartThreadWithoutInterrupts(std::function<void()> work);

}  // namespace zadazi::host
