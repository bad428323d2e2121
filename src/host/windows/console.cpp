// The console on Windows hosts: standard output and input, as code page 866 bytes.
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "host/code_page.h"
#include "host/console.h"
#include "host/interrupts.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

namespace {

using windows::ErrorFromWin32;
using windows::IsConsole;

constexpr UINT kCp866 = 866;

// The console's code pages before the run, put back at every end of the run: they belong to
// the console window, which outlives this process and is shared with the shell.
std::atomic<UINT> savedOutputCp{0};
std::atomic<UINT> savedInputCp{0};

// A byte read past a lone CR, handed to the next line.
int pendingByte = -1;

// One byte of standard input: the byte, -1 at the end of input, or -2 with `error` set.
// Reading byte by byte never takes more than the line, so whatever reads standard input
// next (another run in the same script, say) starts at the following line.
int ReadByte(ErrorNumber& error) {
  if (pendingByte >= 0) {
    int b = pendingByte;
    pendingByte = -1;
    return b;
  }
  unsigned char c = 0;
  DWORD got = 0;
  if (!windows::ReadUnlessInterrupted(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, got)) {
    const DWORD err = ::GetLastError();
    // A pipe whose writer has gone is the end of input; after an interrupt the run's next
    // step sees it and ends.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return -1;
    if (err == ERROR_OPERATION_ABORTED && PendingInterrupt() != 0) return -1;
    error = ErrorFromWin32(err, kDiskReadError);
    return -2;
  }
  return got == 1 ? c : -1;
}

}  // namespace

namespace windows {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

void RestoreConsole() {
  if (const UINT cp = savedOutputCp.exchange(0); cp != 0) ::SetConsoleOutputCP(cp);
  if (const UINT cp = savedInputCp.exchange(0); cp != 0) ::SetConsoleCP(cp);
}

}  // namespace windows

void OpenConsole() {
  // The program's texts are code page 866; a console is switched to it so that they show as
  // meant. Redirected output gets the bytes unchanged.
  if (IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE))) {
    const UINT cp = ::GetConsoleOutputCP();
    if (cp != kCp866 && ::SetConsoleOutputCP(kCp866)) savedOutputCp = cp;
  }
  // Typed lines arrive in the console's input code page.
  if (IsConsole(::GetStdHandle(STD_INPUT_HANDLE))) {
    const UINT cp = ::GetConsoleCP();
    if (cp != kCp866 && ::SetConsoleCP(kCp866)) savedInputCp = cp;
  }
  // An interrupt restores them too (EndByInterrupt), since it ends the process without exit().
  if (savedOutputCp != 0 || savedInputCp != 0) std::atexit(windows::RestoreConsole);
}

// Arguments and typed lines arrive in code page 866 already.
TextCoding ConsoleTextCoding() { return TextCoding::cp866; }

ErrorNumber ConsoleWrite(std::string_view text) {
  return windows::WriteToHandle(::GetStdHandle(STD_OUTPUT_HANDLE), ConsoleBytes(text, ConsoleTextCoding()));
}

ErrorNumber ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return ConsoleWrite(line);
}

LineResult ConsoleReadLine(std::size_t maxLength) {
  // The line is consumed whole but only its start is kept.
  std::string line;
  ErrorNumber error = kOk;
  for (;;) {
    int b = ReadByte(error);
    if (b == -2) return {std::string(), error};
    if (b == -1 || b == '\n') break;
    if (b == '\r') {
      // The line is complete; a failure while looking for its LF recurs on the next read.
      ErrorNumber ignored = kOk;
      int next = ReadByte(ignored);
      if (next >= 0 && next != '\n') pendingByte = next;
      break;
    }
    if (line.size() < maxLength) line += static_cast<char>(b);
  }
  return {std::move(line), kOk};
}

// The console echoes onto itself: with the output redirected, the echo does not reach it.
bool ConsoleEchoesInput() {
  return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

}  // namespace zadazi::host
