// The program entry.
#include <new>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/interrupts.h"
#include "run/run.h"

int main(int argc, char** argv) {
  zadazi::host::WatchInterrupts();
  std::vector<std::string> args;
  // Nothing is written yet, and there is no console to say it on.
  try {
    args = zadazi::host::ProgramArguments(argc, argv);
  } catch (const std::bad_alloc&) {
    return zadazi::kHeapOverflow;  // no memory even for the arguments
  } catch (...) {
    return zadazi::kUnexpectedErrorCode;
  }
  const int code = zadazi::RunHatch(args);
  // An interrupted run has undone what it wrote; it ends the way interrupts end programs.
  if (code != 0 && zadazi::host::PendingInterrupt() != 0) zadazi::host::EndByInterrupt(zadazi::host::PendingInterrupt());
  return code;
}
