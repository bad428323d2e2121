// The hatch run: its stages in order, the command line and the usage screen.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "host/host.h"

namespace zadazi {

// Runs the whole hatch for the program arguments (without the program's own name) and
// returns the exit code.
int RunHatch(std::span<const std::string> args);

// Stage 2: fills the command-line fields of the job, or shows the usage screen.
void ParseCommandLine(Console& console, HatchJob& job, std::span<const std::string> args, const host::PathRules& rules,
                      std::string_view currentDir);
[[noreturn]] void ShowUsage(Console& console);

}  // namespace zadazi
