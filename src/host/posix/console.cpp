// The console on POSIX hosts: standard output and input, converted for UTF-8 terminals.
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "host/code_page.h"
#include "host/console.h"
#include "host/interrupts.h"
#include "host/posix/posix_io.h"

namespace zadazi::host {

namespace {

using posix::ErrorFromErrno;

bool utf8Console = false;

// A byte read past a lone CR, handed to the next line.
int pendingByte = -1;

// Standard input reached its end: Ctrl-D at a terminal echoes no line end.
bool inputEnded = false;

bool IsUtf8Name(const char* codeset) {
  return codeset != nullptr &&
         (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
}

// One byte of standard input: the byte, -1 at the end of input, or -2 with `error` set.
// Reading byte by byte never takes more than the line, so whatever reads standard input
// next (another run in the same script, say) starts at the following line.
int ReadByte(ErrorNumber& error) {
  if (pendingByte >= 0) {
    int b = pendingByte;
    pendingByte = -1;
    return b;
  }
  for (;;) {
    if (!posix::WaitForInput(STDIN_FILENO)) {
      error = kDiskReadError;  // the run sees the interrupt first
      return -2;
    }
    unsigned char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n == 0) {
      inputEnded = true;
      return -1;
    }
    // An interrupt ends the wait for the description, so that the run can end.
    if (errno != EINTR || PendingInterrupt() != 0) {
      error = ErrorFromErrno(errno, kDiskReadError, nullptr);
      return -2;
    }
  }
}

}  // namespace

void OpenConsole() {
  // Only the terminal's character set is wanted, so only LC_CTYPE is read (the other
  // categories cost start-up time for nothing). The program's own behaviour must not change
  // with the user's locale (character classes), so it goes back to "C" at once.
  const char* set = std::setlocale(LC_CTYPE, "");
  utf8Console = set != nullptr && IsUtf8Name(::nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, "C");
}

TextCoding ConsoleTextCoding() { return utf8Console ? TextCoding::utf8 : TextCoding::cp866; }

ErrorNumber ConsoleWrite(std::string_view text) {
  return posix::WriteToFd(STDOUT_FILENO, ConsoleBytes(text, ConsoleTextCoding()));
}

ErrorNumber ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  return ConsoleWrite(line);
}

LineResult ConsoleReadLine(std::size_t maxLength) {
  // The line is consumed whole but only its start is kept: converted, one kept character
  // takes at most four bytes of UTF-8, so this much always covers maxLength.
  std::size_t keep = maxLength < (SIZE_MAX / 4) - 1 ? (maxLength + 1) * 4 : SIZE_MAX;
  std::string raw;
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
    if (raw.size() < keep) raw += static_cast<char>(b);
  }
  std::string line = utf8Console ? Utf8ToCp866(raw) : std::move(raw);
  if (line.size() > maxLength) line.resize(maxLength);
  return {std::move(line), kOk};
}

// The terminal echoes onto itself: with the output redirected, the echo does not reach it.
bool ConsoleEchoesInput() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && !inputEnded; }

}  // namespace zadazi::host
