// The hatch run: its stages in order, the command line and the usage screen.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"
#include "host/paths.h"
#include "tic/tic.h"

namespace zadazi {

// Runs the whole hatch for the program arguments (without the program's own name) and
// returns the exit code.
int RunHatch(std::span<const std::string> args);

// Reads the command: the area tag, the file's full path and name, -k. No arguments show the
// usage screen with exit code 0, too few with 1; an option before the file, one given twice,
// and any other further argument are refused with a line naming it.
HatchCommand ParseCommandLine(Console& console, std::span<const std::string> args, const host::PathRules& rules,
                              std::string_view currentDir);
// Shows the usage screen, naming the program as it is started under the rules, and ends the
// run with the exit code.
[[noreturn]] void ShowUsage(Console& console, const host::PathRules& rules, int exitCode);

// The description -d gives (its text, the first line of @PATH, or of the FILE_ID.DIZ inside the
// file hatched for @DIZ), checked by the description rule and shown; nothing without -d, when
// the prompt asks. Anything that does not fit refuses the run.
std::optional<Description> GivenDescription(Console& console, const HatchCommand& command);
// The long description of -l @PATH or -l @DIZ, a checked line for each of its lines, and shown;
// none without -l.
std::vector<Description> GivenLongDescription(Console& console, const HatchCommand& command);
// The description's one rule for a line from the command line or a file: valid UTF-8 is
// converted (the look-alikes for typographic punctuation), a character code page 866 lacks is
// refused, and so is a line over 80 bytes; control bytes become blanks. `what` names the line
// in a refusal.
Description CheckedDescriptionLine(Console& console, std::string_view bytes, host::TextCoding coding,
                                   std::string_view what);
// The lines of a text file: CR LF, LF or CR end a line, a Ctrl-Z (DOS's end of a text) ends the
// text, and the last line end ends the last line.
std::vector<std::string> TextLines(std::string_view text);
// What refuses a line over 80 bytes, for `what` ("The description", "Line 3 of ...").
std::string LongerThanTicLine(std::string_view what);

}  // namespace zadazi
