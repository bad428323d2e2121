// The console on Windows hosts: standard output as code page 866 bytes; standard input as the
// console's characters, or as bytes from a pipe or file.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/code_page.h"
#include "host/console.h"
#include "host/interrupts.h"
#include "host/line_reading.h"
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

constexpr char32_t kReplacement = 0xFFFD;

// One byte of standard input: the byte, -1 at the end of input, or -2 with `error` set.
int ReadByte(ConsoleState& /*console*/, ErrorNumber& error) {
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

// Appends what a pipe holds already up to the line's end, read at once: a byte at a time
// through the reader thread takes seconds for a long line. False when the pipe cannot be peeked.
bool TakeWaitingText(std::string& line) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  char peeked[4096];
  DWORD got = 0, waiting = 0;
  const DWORD room = static_cast<DWORD>(std::min<std::size_t>(sizeof peeked, kMaxInputLine + 1 - line.size()));
  if (!::PeekNamedPipe(input, peeked, room, &got, &waiting, nullptr)) return false;
  const std::string_view text(peeked, got);
  const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
  DWORD taken = 0;
  if (end > 0 && ::ReadFile(input, peeked, static_cast<DWORD>(end), &taken, nullptr)) line.append(peeked, taken);
  return true;
}

RawLine ReadPipedLine(ConsoleState& console) {
  return ReadLineByBytes(console, ByteSource{ReadByte, TakeWaitingText});
}

// A file is read in one block, and its position put back to just after the line's end, so
// that the next reader of the file starts at the next line.
RawLine ReadLineFromFile(HANDLE input) {
  std::string block(kLineBlockSize, '\0');
  std::size_t got = 0;
  while (got < block.size()) {
    DWORD n = 0;
    if (!::ReadFile(input, block.data() + got, static_cast<DWORD>(block.size() - got), &n, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return {std::string(), ErrorFromWin32(err, kDiskReadError), false};
    }
    if (n == 0) break;
    got += n;
  }
  BlockLine first = FirstLineOfBlock(std::move(block), got);
  if (first.unread > 0) {
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(first.unread);
    // Only the next reader's start is at stake: the line itself is whole.
    ::SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
  }
  return std::move(first.line);
}

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, which code page 866 lacks.
std::string Utf16ToUtf8(std::wstring_view wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = static_cast<char16_t>(wide[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// A line typed at the console, as the console holds it: its own input code page would put a
// look-alike of its choosing for each character code page 866 lacks.
RawLine ReadConsoleLine(HANDLE console) {
  std::wstring line;
  for (;;) {
    wchar_t chunk[512];
    DWORD got = 0;
    if (!windows::ReadConsoleUnlessInterrupted(console, chunk, 512, got)) {
      const DWORD err = ::GetLastError();
      // The run ends the line typed so far, as it ends any line an interrupt leaves open.
      if (err == ERROR_OPERATION_ABORTED && PendingInterrupt() != 0) return {};
      return {std::string(), ErrorFromWin32(err, kDiskReadError), false};
    }
    if (got == 0) break;
    line.append(chunk, got);
    if (line.find(L'\n') != std::wstring::npos) break;
    if (line.size() > kMaxInputLine) return {std::string(), kOk, true};
  }
  line = line.substr(0, line.find_first_of(L"\r\n"));
  // Ctrl-Z at the start of a line is the console's end of input.
  if (!line.empty() && line.front() == L'\x1A') line.clear();
  return {Utf16ToUtf8(line), kOk, line.size() > kMaxInputLine};
}

// A piped or redirected line as UTF-8: in the console's input code page (chcp 1251, or a file
// an editor saved as "ANSI") where that is neither code page 866 nor UTF-8 and the line is not
// valid UTF-8; else as it is, for the rule of a UTF-8 console (code page 866 taken as it is).
std::string InInputCodePage(const std::string& bytes) {
  const UINT cp = ::GetConsoleCP();
  if (cp == 0 || cp == kCp866 || cp == CP_UTF8) return bytes;
  if (UserTextToCp866(bytes, TextCoding::utf8).recoding != Recoding::unchanged) return bytes;  // valid UTF-8
  std::optional<std::string> utf8 = CodePageToUtf8(cp, bytes);
  return utf8 ? std::move(*utf8) : bytes;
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

ConsoleState OpenConsole() {
  // The program's texts are code page 866; a console is switched to it so that they show as
  // meant. Redirected output gets the bytes unchanged.
  if (IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE))) {
    const UINT cp = ::GetConsoleOutputCP();
    if (cp != kCp866 && ::SetConsoleOutputCP(kCp866)) savedOutputCp = cp;
  }
  // The input code page follows, so that both agree while the run has the console; typed
  // lines are read as characters, past any code page.
  if (IsConsole(::GetStdHandle(STD_INPUT_HANDLE))) {
    const UINT cp = ::GetConsoleCP();
    if (cp != kCp866 && ::SetConsoleCP(kCp866)) savedInputCp = cp;
  }
  // An interrupt restores them too (EndByInterrupt), since it ends the process without exit().
  if (savedOutputCp != 0 || savedInputCp != 0) std::atexit(windows::RestoreConsole);
  return ConsoleState{};  // arguments and typed lines arrive in code page 866 already
}

ErrorNumber ConsoleWrite(const ConsoleState& console, std::string_view text) {
  return windows::WriteToHandle(::GetStdHandle(STD_OUTPUT_HANDLE), ConsoleBytes(text, console.coding));
}

ErrorNumber ConsoleWriteLine(const ConsoleState& console, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return ConsoleWrite(console, line);
}

ErrorNumber ConsoleWriteLineBytes(std::string_view bytes) noexcept {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const ErrorNumber error = windows::WriteToHandle(output, bytes);
  return error != kOk ? error : windows::WriteToHandle(output, "\r\n");
}

// A closed console window ends the run by its control event, which IsHangUp tells.
bool ConsoleHungUp() { return false; }

LineResult ConsoleReadLine(ConsoleState& console, std::size_t maxLength, std::string_view /*prompt*/) {
  // The console edits the line itself. Piped and typed lines follow the rule of a UTF-8
  // console on POSIX hosts, so that a description comes out the same on both.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  LineResult result;
  result.atTerminal = IsConsole(input);
  const bool fromFile = console.heldByte < 0 && ::GetFileType(input) == FILE_TYPE_DISK;
  RawLine raw = result.atTerminal ? ReadConsoleLine(input)
                : fromFile        ? ReadLineFromFile(input)
                                  : ReadPipedLine(console);
  if (raw.error != kOk || raw.overLong) {
    result.error = raw.error;
    result.overLong = raw.overLong;
    return result;
  }
  // One byte more than kept tells a longer line from one that fits.
  TypedText text = TypedTextToCp866(result.atTerminal ? raw.bytes : InInputCodePage(raw.bytes), TextCoding::utf8,
                                     maxLength + 1);
  result.longer = text.text.size() > maxLength;
  if (result.longer) text.text.resize(maxLength);
  if (text.lackingAt >= maxLength) text.lacking = 0;  // in the part cut off
  result.noLine = raw.noLine;
  result.line = std::move(text.text);
  result.lacking = text.lacking;
  result.lackingAt = text.lackingAt;
  return result;
}

// The console echoes onto itself: with the output redirected, the echo does not reach it.
bool ConsoleEchoesInput(const ConsoleState& /*console*/) {
  return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE));
}

}  // namespace zadazi::host
