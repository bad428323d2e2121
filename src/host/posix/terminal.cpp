// The terminal on POSIX hosts: the transient line of a long step, drawn with VT100 controls.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/posix/posix_io.h"

namespace zadazi::host {

namespace {

// To the start of the line below the cursor, its position saved. Index and reverse index
// first make sure that line exists (scrolling at the bottom) and bring the cursor back to
// where it was, so that the saved position is the one after any scroll.
constexpr std::string_view kToLineBelow = "\x1b" "D" "\x1b" "M" "\x1b" "7" "\x1b" "D" "\r";
constexpr std::string_view kBackToSaved = "\x1b" "8";
constexpr std::string_view kEraseToEnd = "\x1b[K";
constexpr std::size_t kFallbackWidth = 80;

std::size_t TerminalWidth() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kFallbackWidth;
}

}  // namespace

bool ConsoleIsTerminal() {
  // A terminal that declares itself dumb (an editor's shell window, say) would show the
  // controls as text.
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

ErrorNumber ConsoleDrawTransient(std::string_view text, TransientPlace place) {
  // A text that filled the last column would wrap, and its erase would miss a line.
  text = text.substr(0, TerminalWidth() - 1);
  std::string bytes(place == TransientPlace::belowCursor ? kToLineBelow : "\r");
  bytes += text;
  bytes += kEraseToEnd;
  if (place == TransientPlace::belowCursor) bytes += kBackToSaved;
  return posix::WriteToFd(STDOUT_FILENO, bytes);
}

}  // namespace zadazi::host
