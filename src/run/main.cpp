// The program entry.
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/interrupts.h"
#include "run/run.h"

int main(int argc, char** argv) {
  zadazi::host::WatchInterrupts();
  std::vector<std::string> args;
  try {
    args = zadazi::host::ProgramArguments(argc, argv);
  } catch (...) {
    return zadazi::kHeapOverflow;  // no memory even for the arguments; nothing is written yet
  }
  const int code = zadazi::RunHatch(args);
  // An interrupted run has undone what it wrote; it ends the way interrupts end programs.
  if (code != 0 && zadazi::host::PendingInterrupt() != 0) zadazi::host::EndByInterrupt(zadazi::host::PendingInterrupt());
  return code;
}
