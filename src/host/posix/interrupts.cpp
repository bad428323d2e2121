// Interrupts on POSIX hosts: signals recorded by the handler, acted upon by the run.
#include <signal.h>
#include <unistd.h>

#include "host/host.h"

namespace zadazi::host {

namespace {

volatile sig_atomic_t pendingSignal = 0;

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};

// Only records: the run checks between its steps, undoes what it wrote and then ends by it.
extern "C" void RecordSignal(int signal) {
  if (pendingSignal == 0) pendingSignal = signal;
}

}  // namespace

void WatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for the description then returns, so the run can end.
  action.sa_flags = 0;
  for (const int signal : kWatchedSignals) ::sigaction(signal, &action, nullptr);
  // A closed console then fails the write (EPIPE), a file size limit fails it with EFBIG.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int PendingInterrupt() { return pendingSignal; }

void EndByInterrupt(int interrupt) {
  ::signal(interrupt, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, interrupt);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(interrupt);
  ::_exit(128 + interrupt);  // the default action of these signals ends the process; just in case
}

}  // namespace zadazi::host
