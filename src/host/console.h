// The console through the platform layer: lines written and read, and a terminal's transient line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/errors.h"

namespace zadazi::host {

// Console texts are code page 866; the implementation converts them for the terminal in use.
void OpenConsole();
ErrorNumber ConsoleWrite(std::string_view text);
ErrorNumber ConsoleWriteLine(std::string_view text);
// Reads one typed line without its line end, cut to maxLength bytes of code page 866; the
// rest of the line is consumed. At the end of input the line is empty.
struct [[nodiscard]] LineResult {
  std::string line;
  ErrorNumber error = kOk;
};
LineResult ConsoleReadLine(std::size_t maxLength);
// True when a terminal echoed the line just read, line end included, onto the output; piped
// input, output redirected away from the terminal, and a line ended by Ctrl-D at a POSIX
// terminal leave the question's line open.
bool ConsoleEchoesInput();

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
