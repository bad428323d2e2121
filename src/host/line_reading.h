// Reading a line of standard input, the parts both hosts share: a byte at a time from a pipe
// or device, or in one block from a file. Only the host's console implementations use it.
#pragma once

#include <cstddef>
#include <string>

#include "host/console.h"
#include "host/errors.h"

namespace zadazi::host {

struct RawLine {
  std::string bytes;  // as read, without the line end
  ErrorNumber error = kOk;
  bool overLong = false;  // no line end within kMaxInputLine bytes
  bool noLine = false;    // the input ended before its first byte
};

// How the host reads standard input a byte at a time.
struct ByteSource {
  // The next byte, -1 at the end of input, or -2 with `error` set.
  int (*readByte)(ConsoleState& console, ErrorNumber& error) = nullptr;
  // Where set: appends at once what is waiting, up to the line's end, to `line`; false when
  // it cannot tell (from then on the line is read a byte at a time).
  bool (*takeWaiting)(std::string& line) = nullptr;
};

// Reads a line a byte at a time, never past its end, so that whatever reads the pipe next
// (another run in the same script, say) starts at the following line. A byte read past a lone
// CR is held in `console` for the next line.
RawLine ReadLineByBytes(ConsoleState& console, const ByteSource& source);

// The size of the block a file is read in: the longest line and its CR LF.
inline constexpr std::size_t kLineBlockSize = kMaxInputLine + 2;

// The first line of `block`, the first bytes read from a file's current offset; `unread` tells
// how many bytes read past the line's end the file must give back, so that the next reader of
// the file starts at the next line.
struct BlockLine {
  RawLine line;
  std::size_t unread = 0;
  bool endOfInput = false;  // the block holds the file's last bytes without a line end
};
BlockLine FirstLineOfBlock(std::string block, std::size_t got);

}  // namespace zadazi::host
