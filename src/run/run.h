// The hatch run: its stages in order, the command line and the usage screen.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "host/paths.h"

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

}  // namespace zadazi
