// Threads on POSIX hosts.
#include <pthread.h>
#include <signal.h>

#include "host/threads.h"

namespace zadazi::host {

std::thread StartThreadWithoutInterrupts(std::function<void()> work) {
  // A new thread takes the mask of the thread that starts it: every signal is held back here
  // for the instant of the start, and one that arrives meanwhile comes in as the mask returns.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    std::thread thread(std::move(work));
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
}

}  // namespace zadazi::host
