// Editing a typed line at a terminal: built with a line-editing library where the build found
// one (CMakeLists.txt chooses), else a stand-in that edits nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/errors.h"

namespace zadazi::host::posix {

struct EditedLine {
  std::string text;         // as typed, in the terminal's code set, without the line end
  bool endOfInput = false;  // Ctrl-D on an empty line: the terminal echoed no line end
  ErrorNumber error = kOk;  // kDiskReadError also when an interrupt ended the wait
};

// True when this build edits lines: left and right, home and end, backspace and delete.
bool CanEditLines();

// Reads one line typed at the terminal on standard input, drawn on outputFd (a terminal) after
// `prompt`, which is shown there already. The line starts as startWith; a character is typed
// only while fits() holds for the line with it (UTF-8 where utf8, else bytes). The watched
// signals end the wait, the terminal's settings are restored before it returns, and no signal
// handler of the library's own is installed.
EditedLine EditTypedLine(int outputFd, std::string_view prompt, std::string_view startWith, bool utf8,
                         const std::function<bool(std::string_view)>& fits);

}  // namespace zadazi::host::posix
