// The console through the platform layer: lines written and read, and a terminal's transient line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/code_page.h"
#include "host/errors.h"

namespace zadazi::host {

// The run's console: the code set its terminal shows, and what reading standard input leaves
// for the next read. The run owns one.
struct ConsoleState {
  TextCoding coding = TextCoding::cp866;  // of the terminal; typed text and program arguments too
  int heldByte = -1;                      // a byte read past a lone CR, the next line's first
  std::size_t readyBytes = 0;             // bytes a read takes without waiting, as far as known
  bool ended = false;                     // the last read reached the end of input
  std::string retyped;                    // a typed line refused for a lacking character, to edit again
};

// Opens the console: a POSIX host takes its code set from the locale (LC_ALL, LC_CTYPE, LANG); a
// Windows console is switched to code page 866 until the process ends.
ConsoleState OpenConsole();
// Console texts are code page 866; they are converted for the console's code set.
ErrorNumber ConsoleWrite(const ConsoleState& console, std::string_view text);
ErrorNumber ConsoleWriteLine(const ConsoleState& console, std::string_view text);
// Writes a line whose bytes are in the console's code set already (ConsoleBytes), and its line
// end, allocating nothing: for a report made where memory has run out.
[[nodiscard]] ErrorNumber ConsoleWriteLineBytes(std::string_view bytes) noexcept;
// True when the terminal the run talks to was closed (hung up): its reads and writes fail, and
// that is no full disk or broken pipe. A console that is a pipe or file never hangs up.
bool ConsoleHungUp();
// A description line longer than this, or standard input without a line end within it, is
// refused: nothing is kept of it.
inline constexpr std::size_t kMaxInputLine = 64 * 1024;
struct [[nodiscard]] LineResult {
  std::string line;          // code page 866, cut to maxLength bytes
  ErrorNumber error = kOk;
  bool overLong = false;     // no line end within kMaxInputLine bytes
  bool longer = false;       // the line had more than maxLength bytes, and was cut
  bool noLine = false;       // standard input ended before its first byte
  char32_t lacking = 0;      // a kept character code page 866 lacks (see TypedTextToCp866), or 0
  std::size_t lackingAt = 0;
  bool atTerminal = false;   // typed at a terminal, where the line can be asked for again
};
// Reads one line without its line end, as TypedTextToCp866 takes it; the rest of the line is
// consumed, and standard input is left at the start of the next line where it can be (a file;
// a pipe after a CR alone loses the byte that followed). At the end of input the line is empty.
// `prompt` is on the screen already: a terminal that edits the line draws it again with the
// line. Editing there keeps the line to maxLength bytes; after a line with a lacking character
// the next read there starts with that line.
LineResult ConsoleReadLine(ConsoleState& console, std::size_t maxLength, std::string_view prompt);
// True when a terminal echoed the line just read, line end included, onto the output; piped
// input, output redirected away from the terminal, and a line ended by Ctrl-D at a POSIX
// terminal leave the question's line open.
bool ConsoleEchoesInput(const ConsoleState& console);

// ---- Terminal -------------------------------------------------------------------------------
// True when standard output is a terminal that is not a dumb one, where a transient line may
// be drawn and erased; anything else gets only the run's own lines.
bool ConsoleIsTerminal();
// Where a transient line goes: over the cursor's (empty) line, or on the line below a line
// that is still open, the cursor staying at the end of that line's text.
enum class TransientPlace { cursorLine, belowCursor };
// Draws a one-line ASCII text in place of the last one drawn there; an empty text erases it.
// Only for a terminal; the text is cut to the terminal's width.
ErrorNumber ConsoleDrawTransient(std::string_view text, TransientPlace place);

}  // namespace zadazi::host
