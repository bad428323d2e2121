// The terminal on Windows hosts: the transient line of a long step, overwritten with blanks.
#include <string>
#include <string_view>

#include "host/host.h"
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
  // Only the cursor's own line is drawn on: a line below an open one would need cursor
  // moves that older consoles lack, and the progress is a convenience.
  if (place == TransientPlace::belowCursor) return kOk;
  const SHORT columns = ScreenInfo().dwSize.X;
  const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns) - 1 : 0;
  text = text.substr(0, width);
  // Appended piece by piece: GCC 12 at -O3 takes "\r" + std::string for an overlapping copy.
  std::string bytes = "\r";
  bytes.append(text).append(width - text.size(), ' ').append("\r").append(text);
  return windows::WriteToHandle(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

}  // namespace zadazi::host
