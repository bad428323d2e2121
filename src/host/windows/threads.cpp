// Threads on Windows hosts.
#include "host/threads.h"

namespace zadazi::host {

// A console's Ctrl-C reaches the program on a thread of the system's own, which only records it.
std::thread StartThreadWithoutInterrupts(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace zadazi::host
