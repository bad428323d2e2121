// Interrupts on Windows hosts: Ctrl-C, Ctrl-Break and the console's closing are recorded by the
// console control handler, which runs on a thread of its own. The main thread sees them in its
// loops, and in its reads of standard input, which wait for either the bytes or an interrupt;
// it then undoes what it wrote and ends.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "host/interrupts.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

namespace {

// The interrupt as the number of the POSIX signal it stands for, so that a run ends with the
// same exit code on both hosts (Ctrl-C gives 130, which a batch file's "if errorlevel 1" takes
// for a failure): Ctrl-C and Ctrl-Break are an interrupt, a closed console a hang-up, a logoff
// or shutdown a termination request. 0 while none arrived.
std::atomic<int> pendingEvent{0};
std::atomic<DWORD> firstControlEvent{0};  // which one it was, for its name
constexpr int kInterruptSignal = 2;
constexpr int kHangUpSignal = 1;
constexpr int kTerminateSignal = 15;

int SignalOfControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return kInterruptSignal;
    case CTRL_CLOSE_EVENT:
      return kHangUpSignal;
    default:
      return kTerminateSignal;
  }
}
HANDLE interruptArrived = nullptr;  // set together with pendingEvent

// After a close, logoff or shutdown event the system ends the process when the handler
// returns, and anyway after a few seconds: the run gets that time to undo what it wrote.
constexpr DWORD kCloseGraceMs = 4000;
// A console read that Ctrl-C ended can return before the handler has run.
constexpr DWORD kHandlerLagMs = 250;

BOOL WINAPI RecordControlEvent(DWORD event) {
  int expected = 0;
  if (pendingEvent.load() == 0) firstControlEvent.store(event);  // before it is seen as pending
  pendingEvent.compare_exchange_strong(expected, SignalOfControlEvent(event));
  if (interruptArrived != nullptr) ::SetEvent(interruptArrived);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    ::Sleep(kCloseGraceMs);
  }
  return TRUE;  // the run ends itself once it has undone what it wrote
}

// A blocking ReadFile cannot be called off everywhere (a pipe under wine, say), so reads run
// on a thread of their own that the main thread can leave waiting. Its buffer is its own: a
// read left behind may still land there.
struct ReadRequest {
  HANDLE handle = nullptr;
  bool wide = false;  // ReadConsoleW: size and got count UTF-16 units
  std::array<char, 4096> bytes{};
  DWORD size = 0;
  DWORD got = 0;
  BOOL ok = FALSE;
  DWORD error = 0;
};
ReadRequest request;
HANDLE requestReady = nullptr;
HANDLE requestDone = nullptr;
bool readerRunning = false;

DWORD WINAPI Reader(void*) {
  for (;;) {
    ::WaitForSingleObject(requestReady, INFINITE);
    request.ok = request.wide ? ::ReadConsoleW(request.handle, request.bytes.data(), request.size, &request.got, nullptr)
                              : ::ReadFile(request.handle, request.bytes.data(), request.size, &request.got, nullptr);
    request.error = ::GetLastError();
    ::SetEvent(requestDone);
  }
}

bool StartReader() {
  if (readerRunning) return true;
  requestReady = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  requestDone = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (requestReady == nullptr || requestDone == nullptr) return false;
  HANDLE thread = ::CreateThread(nullptr, 0, Reader, nullptr, 0, nullptr);
  if (thread == nullptr) return false;
  ::CloseHandle(thread);
  readerRunning = true;
  return true;
}

}  // namespace

namespace windows {

namespace {

// size and got count bytes, or UTF-16 units where wide.
bool ReadOnReader(HANDLE handle, bool wide, void* buffer, DWORD size, DWORD& got) {
  got = 0;
  if (pendingEvent.load() != 0) {
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return false;
  }
  const DWORD unit = wide ? sizeof(wchar_t) : 1;
  if (interruptArrived == nullptr || !StartReader()) {
    return wide ? ::ReadConsoleW(handle, buffer, size, &got, nullptr) != 0
                : ::ReadFile(handle, buffer, size, &got, nullptr) != 0;
  }
  request.handle = handle;
  request.wide = wide;
  request.size = std::min<DWORD>(size, static_cast<DWORD>(request.bytes.size()) / unit);
  ::SetEvent(requestReady);
  const HANDLE waits[] = {requestDone, interruptArrived};
  if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return false;
  }
  got = request.got;
  std::memcpy(buffer, request.bytes.data(), got * unit);
  if ((!request.ok || got == 0) && IsConsole(handle)) ::WaitForSingleObject(interruptArrived, kHandlerLagMs);
  ::SetLastError(request.error);
  return request.ok != 0;
}

}  // namespace

bool ReadUnlessInterrupted(HANDLE handle, void* buffer, DWORD size, DWORD& got) {
  return ReadOnReader(handle, false, buffer, size, got);
}

bool ReadConsoleUnlessInterrupted(HANDLE console, wchar_t* buffer, DWORD size, DWORD& got) {
  return ReadOnReader(console, true, buffer, size, got);
}

}  // namespace windows

void WatchInterrupts() {
  interruptArrived = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(RecordControlEvent, TRUE);
}

int PendingInterrupt() { return pendingEvent.load(); }

bool IsHangUp(int interrupt) { return interrupt == kHangUpSignal; }

void EndByInterrupt(int interrupt) {
  // The console's code pages belong to the console, which outlives this process; ExitProcess
  // skips what exit() would run.
  windows::RestoreConsole();
  ::ExitProcess(static_cast<UINT>(128 + interrupt));  // as a shell reports a signal's end
}

std::string InterruptName(int /*interrupt*/) {
  const DWORD event = firstControlEvent.load();
  switch (event) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
      return "the console window closing";
    case CTRL_LOGOFF_EVENT:
      return "the user logging off";
    case CTRL_SHUTDOWN_EVENT:
      return "Windows shutting down";
    default:
      return "console event " + std::to_string(event);
  }
}

}  // namespace zadazi::host
