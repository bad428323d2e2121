// Interrupts on POSIX hosts: signals recorded by the handler, acted upon by the run.
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include "host/interrupts.h"
#include "host/posix/posix_io.h"

namespace zadazi::host {

namespace {

volatile sig_atomic_t pendingSignal = 0;

// Every signal whose default action ends the process, but those that report a fault of the
// program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): after one of those, going on to
// undo the run is not safe. SIGKILL and SIGSTOP cannot be caught. The real-time signals are
// added at run time, since their range is only known then.
constexpr int kEndingSignals[] = {
    SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2,
    SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP,
#ifdef SIGIO
    SIGIO,  // also SIGPOLL
#elif defined(SIGPOLL)
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Only records: the run checks between its steps, undoes what it wrote and then ends by it.
extern "C" void RecordSignal(int signal) {
  if (pendingSignal == 0) pendingSignal = signal;
}

sigset_t WatchedSignals() {
  sigset_t watched;
  sigemptyset(&watched);
  for (const int signal : kEndingSignals) sigaddset(&watched, signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&watched, signal);
#endif
  return watched;
}

// A signal the caller set to be ignored (nohup, a background job of a script) stays ignored:
// the signals are held back meanwhile, and one that arrived is dropped as it is ignored again.
void Watch(int signal, const struct sigaction& action) {
  struct sigaction inherited {};
  if (::sigaction(signal, &action, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
    ::sigaction(signal, &inherited, nullptr);
  }
}

}  // namespace

void WatchInterrupts() {
  const sigset_t watched = WatchedSignals();
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for the description then returns, so the run can end.
  action.sa_flags = 0;
  sigset_t outside;
  ::sigprocmask(SIG_BLOCK, &watched, &outside);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&watched, signal) == 1) Watch(signal, action);
  }
  ::sigprocmask(SIG_SETMASK, &outside, nullptr);
  // A closed console then fails the write (EPIPE), a file size limit fails it with EFBIG.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int PendingInterrupt() { return pendingSignal; }

bool IsHangUp(int interrupt) { return interrupt == SIGHUP; }

bool posix::WaitForInput(int fd) {
  const sigset_t watched = WatchedSignals();
  sigset_t outside;
  ::sigprocmask(SIG_BLOCK, &watched, &outside);
  if (pendingSignal == 0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    // pselect lets the signals in for the wait alone, in one step: a signal held back since the
    // check above ends the wait at once. Its failures are left to the read that follows.
    ::pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &outside);
  }
  ::sigprocmask(SIG_SETMASK, &outside, nullptr);
  return pendingSignal == 0;
}

void EndByInterrupt(int interrupt) {
  ::signal(interrupt, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, interrupt);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(interrupt);
  ::_exit(128 + interrupt);  // the default action of these signals ends the process; just in case
}

std::string InterruptName(int interrupt) {
  switch (interrupt) {
    case SIGINT:
      return "Ctrl-C";
    case SIGQUIT:
      return "Ctrl-\\";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(interrupt);
  }
}

}  // namespace zadazi::host
