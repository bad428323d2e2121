// The program entry.
#include "host/code_page.h"
#include "host/console.h"
#include "host/interrupts.h"
#include "run/run.h"

int main(int argc, char** argv) {
  zadazi::host::WatchInterrupts();
  zadazi::host::OpenConsole();
  const int code = zadazi::RunHatch(zadazi::host::ProgramArguments(argc, argv));
  // An interrupted run has undone what it wrote; it ends the way interrupts end programs.
  if (code != 0 && zadazi::host::PendingInterrupt() != 0) zadazi::host::EndByInterrupt(zadazi::host::PendingInterrupt());
  return code;
}
