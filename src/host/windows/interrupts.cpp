// Interrupts on Windows hosts: console control events recorded for the run to act upon.
#include <atomic>

#include "host/host.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

namespace {

// The control handler runs on a thread of its own.
std::atomic<int> pendingEvent{0};

BOOL WINAPI RecordControlEvent(DWORD event) {
  int expected = 0;
  pendingEvent.compare_exchange_strong(expected, static_cast<int>(event) + 1);
  return TRUE;  // the run ends itself once it has undone what it wrote
}

}  // namespace

void WatchInterrupts() { ::SetConsoleCtrlHandler(RecordControlEvent, TRUE); }

int PendingInterrupt() { return pendingEvent.load(); }

void EndByInterrupt(int /*interrupt*/) { ::ExitProcess(0xC000013A); }  // STATUS_CONTROL_C_EXIT

}  // namespace zadazi::host
