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

// Reads the command: the area tag, the file's full path and name, -k; or shows the usage screen.
HatchCommand ParseCommandLine(Console& console, std::span<const std::string> args, const host::PathRules& rules,
                              std::string_view currentDir);
[[noreturn]] void ShowUsage(Console& console);

}  // namespace zadazi
