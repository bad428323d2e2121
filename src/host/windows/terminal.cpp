// The terminal on Windows hosts: the transient line of a long step, overwritten with blanks,
// on the cursor's line or on the line below an open one.
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

namespace {

CONSOLE_SCREEN_BUFFER_INFO ScreenInfo() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info);
  return info;
}

}  // namespace

bool ConsoleIsTerminal() {
  DWORD mode = 0;
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return output != nullptr && output != INVALID_HANDLE_VALUE && ::GetConsoleMode(output, &mode) != 0;
}

ErrorNumber ConsoleDrawTransient(std::string_view text, TransientPlace place) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const CONSOLE_SCREEN_BUFFER_INFO before = ScreenInfo();
  const SHORT columns = before.dwSize.X;
  // A text that filled the last column would wrap, and its erase would miss a line.
  const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns) - 1 : 0;
  text = text.substr(0, width);
  const std::string padded = std::string(text) + std::string(width - text.size(), ' ');
  if (place == TransientPlace::cursorLine) {
    return windows::WriteToHandle(output, "\r" + padded + "\r" + std::string(text));
  }
  // Through the line end, so that the console scrolls at its bottom as for any line; the open
  // line is then the one above the drawn one, and the cursor goes back to the end of its text.
  const ErrorNumber drawn = windows::WriteToHandle(output, "\r\n" + padded);
  if (drawn != kOk) return drawn;
  const CONSOLE_SCREEN_BUFFER_INFO after = ScreenInfo();
  const COORD back{before.dwCursorPosition.X, static_cast<SHORT>(after.dwCursorPosition.Y - 1)};
  if (!::SetConsoleCursorPosition(output, back)) return windows::ErrorFromWin32(::GetLastError(), kDiskWriteError);
  return kOk;
}

}  // namespace zadazi::host
