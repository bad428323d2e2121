// Reading a line of standard input: what both hosts share.
#include "host/line_reading.h"

#include <utility>

namespace zadazi::host {

namespace {

// A byte held back after a lone CR comes before anything new from the source, and is handed out
// once.
int NextByte(ConsoleState& console, const ByteSource& source, ErrorNumber& error) {
  if (console.heldByte < 0) return source.readByte(console, error);
  const int b = console.heldByte;
  console.heldByte = -1;
  return b;
}

}  // namespace

RawLine ReadLineByBytes(ConsoleState& console, const ByteSource& source) {
  RawLine line;
  bool peekable = source.takeWaiting != nullptr;
  for (;;) {
    // Waiting bytes are taken only once the held byte is used up; otherwise they would land in the
    // line ahead of it.
    if (peekable && console.heldByte < 0) peekable = source.takeWaiting(line.bytes);
    if (line.bytes.size() > kMaxInputLine) return {std::string(), kOk, true};
    const int b = NextByte(console, source, line.error);
    if (b == -2) return {std::string(), line.error, false};
    if (b == -1 && line.bytes.empty()) line.noLine = true;
    if (b == -1 || b == '\n') break;
    if (b == '\r') {
      // The line is complete; a failure while looking for its LF recurs on the next read.
      ErrorNumber ignored = kOk;
      const int next = NextByte(console, source, ignored);
      if (next >= 0 && next != '\n') console.heldByte = next;
      break;
    }
    // Checked after the line-end tests, so a line of exactly kMaxInputLine bytes still passes when
    // its end follows.
    if (line.bytes.size() == kMaxInputLine) return {std::string(), kOk, true};
    line.bytes += static_cast<char>(b);
  }
  return line;
}

BlockLine FirstLineOfBlock(std::string block, std::size_t got) {
  BlockLine result;
  const std::size_t end = block.find_first_of("\r\n");
  // Bytes from `got` on were never read, so a line end found there does not count.
  if (end == std::string::npos || end >= got) {
    result.endOfInput = got < block.size();
    result.line.noLine = got == 0;
    if (got > kMaxInputLine) {
      result.line.overLong = true;
    } else {
      block.resize(got);
      result.line.bytes = std::move(block);
    }
    return result;
  }
  if (end > kMaxInputLine) {
    result.line.overLong = true;
    return result;
  }
  std::size_t next = end + 1;
  // CR LF is one line end: for "ab\r\ncd" with got 6, end is 2, next becomes 4 and unread is 2.
  if (block[end] == '\r' && next < got && block[next] == '\n') ++next;
  result.unread = got - next;
  block.resize(end);
  result.line.bytes = std::move(block);
  return result;
}

}  // namespace zadazi::host
