// What the console's writing and the run's ends share within the frame.
#pragma once

#include <string_view>

#include "frame/frame.h"
#include "host/errors.h"

namespace zadazi {

// The console's own output, or the string that keeps the lines.
host::ErrorNumber Write(Console& console, std::string_view text, bool lineEnd);

}  // namespace zadazi
