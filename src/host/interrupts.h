// Interrupts through the platform layer: recorded when they arrive, acted upon by the run.
#pragma once

#include <string>

namespace zadazi::host {

// Ctrl-C, a hang-up, a termination request, a CPU time limit, an alarm, and every other signal
// that would end the process (but those of a fault in the program): the handlers only record
// the interrupt, so that the run can undo what it wrote and then end the conventional way. One
// that the caller had set to be ignored stays ignored. A broken pipe on the console is then a
// failed write, and a file size limit a write error.
void WatchInterrupts();
// 0 when none arrived, otherwise the interrupt's number: the signal number (Windows: that of the
// signal its console event stands for, SIGINT for Ctrl-C and Ctrl-Break).
int PendingInterrupt();
// True for the interrupt of a console that went away (POSIX: SIGHUP; Windows: its window closed).
bool IsHangUp(int interrupt);
// Ends the process the conventional way for that interrupt (POSIX: by the signal itself).
[[noreturn]] void EndByInterrupt(int interrupt);
// The interrupt as a console line names it: "Ctrl-C", "SIGTERM", and so on.
std::string InterruptName(int interrupt);

}  // namespace zadazi::host
