// The console on POSIX hosts: standard output and input, converted for UTF-8 terminals; typed
// lines edited where the build has a line editor.
#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "host/code_page.h"
#include "host/console.h"
#include "host/interrupts.h"
#include "host/line_reading.h"
#include "host/posix/line_editor.h"
#include "host/posix/posix_io.h"

namespace zadazi::host {

namespace {

using posix::ErrorFromErrno;

bool IsUtf8Name(const char* codeset) {
  return codeset != nullptr &&
         (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
}

// One byte of standard input: the byte, -1 at the end of input, or -2 with `error` set. Only
// when nothing is waiting is the wait one that an interrupt ends.
int ReadByte(ConsoleState& console, ErrorNumber& error) {
  for (;;) {
    if (console.readyBytes == 0) {
      int count = 0;
      if (::ioctl(STDIN_FILENO, FIONREAD, &count) == 0 && count > 0) {
        console.readyBytes = static_cast<std::size_t>(count);
      } else if (!posix::WaitForInput(STDIN_FILENO)) {
        error = kDiskReadError;  // the run sees the interrupt first
        return -2;
      }
    }
    unsigned char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      if (console.readyBytes > 0) --console.readyBytes;
      return c;
    }
    console.readyBytes = 0;
    if (n == 0) {
      console.ended = true;
      return -1;
    }
    // An interrupt ends the wait for the description, so that the run can end.
    if (errno != EINTR || PendingInterrupt() != 0) {
      error = ErrorFromErrno(errno, kDiskReadError, nullptr);
      return -2;
    }
  }
}

RawLine ReadPipedLine(ConsoleState& console) { return ReadLineByBytes(console, ByteSource{ReadByte, nullptr}); }

// A file is read in one block, and its offset put back to just after the line's end.
RawLine ReadLineFromFile(ConsoleState& console) {
  std::string block(kLineBlockSize, '\0');
  std::size_t got = 0;
  while (got < block.size()) {
    const ssize_t n = ::read(STDIN_FILENO, block.data() + got, block.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR && PendingInterrupt() == 0) continue;
      return {std::string(), ErrorFromErrno(errno, kDiskReadError, nullptr), false};
    }
    got += static_cast<std::size_t>(n);
  }
  BlockLine first = FirstLineOfBlock(std::move(block), got);
  console.ended = first.endOfInput;
  // Only the next reader's start is at stake: the line itself is whole.
  if (first.unread > 0) ::lseek(STDIN_FILENO, -static_cast<off_t>(first.unread), SEEK_CUR);
  return std::move(first.line);
}

// Where a line typed at the terminal can be edited: the terminal that shows it.
int EditingOutput() {
  if (!posix::CanEditLines() || ::isatty(STDIN_FILENO) != 1) return -1;
  const char* term = std::getenv("TERM");
  // A dumb terminal (an editor's shell window) edits lines itself.
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return -1;
  if (::isatty(STDOUT_FILENO) == 1) return STDOUT_FILENO;
  if (::isatty(STDERR_FILENO) == 1) return STDERR_FILENO;
  return -1;
}

RawLine ReadTypedLine(ConsoleState& console, std::size_t maxLength, std::string_view prompt) {
  const int output = EditingOutput();
  if (output < 0) return ReadPipedLine(console);
  const TextCoding coding = console.coding;
  const auto fits = [&](std::string_view line) {
    return TypedTextToCp866(line, coding, kMaxInputLine).text.size() <= maxLength;
  };
  posix::EditedLine edited = posix::EditTypedLine(output, ConsoleBytes(prompt, coding), console.retyped,
                                                  coding == TextCoding::utf8, fits);
  if (edited.error == kFileNotOpen) return ReadPipedLine(console);  // no editor for this terminal
  console.ended = edited.endOfInput;
  return {std::move(edited.text), edited.error, false};
}

RawLine ReadRawLine(ConsoleState& console, std::size_t maxLength, std::string_view prompt) {
  if (::isatty(STDIN_FILENO) == 1) return ReadTypedLine(console, maxLength, prompt);
  struct stat status {};
  if (console.heldByte < 0 && ::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    return ReadLineFromFile(console);
  }
  return ReadPipedLine(console);
}

}  // namespace

ConsoleState OpenConsole() {
  // Only the terminal's character set is wanted, so only LC_CTYPE is read (the other
  // categories cost start-up time for nothing). The program's own behaviour must not change
  // with the user's locale (character classes), so it goes back to "C" at once.
  const char* set = std::setlocale(LC_CTYPE, "");
  ConsoleState console;
  if (set != nullptr && IsUtf8Name(::nl_langinfo(CODESET))) console.coding = TextCoding::utf8;
  std::setlocale(LC_CTYPE, "C");
  return console;
}

ErrorNumber ConsoleWrite(const ConsoleState& console, std::string_view text) {
  return posix::WriteToFd(STDOUT_FILENO, ConsoleBytes(text, console.coding));
}

ErrorNumber ConsoleWriteLine(const ConsoleState& console, std::string_view text) {
  std::string line(text);
  line += '\n';
  return ConsoleWrite(console, line);
}

ErrorNumber ConsoleWriteLineBytes(std::string_view bytes) noexcept {
  const ErrorNumber error = posix::WriteToFd(STDOUT_FILENO, bytes);
  return error != kOk ? error : posix::WriteToFd(STDOUT_FILENO, "\n");
}

bool ConsoleHungUp() {
  // A terminal that hung up fails every call on it with EIO; what is no terminal gives ENOTTY.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct termios settings {};
    if (::tcgetattr(fd, &settings) != 0 && errno == EIO) return true;
  }
  return false;
}

LineResult ConsoleReadLine(ConsoleState& console, std::size_t maxLength, std::string_view prompt) {
  console.ended = false;
  RawLine raw = ReadRawLine(console, maxLength, prompt);
  console.retyped.clear();
  LineResult result;
  result.atTerminal = ::isatty(STDIN_FILENO) == 1;
  if (raw.error != kOk || raw.overLong) {
    result.error = raw.error;
    result.overLong = raw.overLong;
    return result;
  }
  // One byte more than kept tells a longer line from one that fits.
  TypedText text = TypedTextToCp866(raw.bytes, console.coding, maxLength + 1);
  result.longer = text.text.size() > maxLength;
  if (result.longer) text.text.resize(maxLength);
  if (text.lackingAt >= maxLength) text.lacking = 0;  // in the part cut off
  result.noLine = raw.noLine;
  if (text.lacking != 0 && result.atTerminal) console.retyped = std::move(raw.bytes);
  result.line = std::move(text.text);
  result.lacking = text.lacking;
  result.lackingAt = text.lackingAt;
  return result;
}

// The terminal echoes onto itself: with the output redirected, the echo does not reach it.
bool ConsoleEchoesInput(const ConsoleState& console) {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 && !console.ended;
}

}  // namespace zadazi::host
