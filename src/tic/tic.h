// The TIC file that travels with a hatched file to the uplink's file echo processor.
#pragma once

#include <cstdint>
#include <string>

#include "config/config.h"
#include "files/files.h"
#include "frame/frame.h"
#include "host/clock.h"

namespace zadazi {

// A Unix time as UTC in the C library's asctime form, "Thu Dec 24 22:09:54 2026".
std::string UtcTimeText(std::int64_t unixTime);

// The lines of the TIC file, each ending in CR LF; the Path line carries the time now.
std::string TicText(const HatchJob& job, const HatchConfig& config, const host::ClockReading& now);

// Prepares the TIC file in the outbound directory, unnamed until the publish step
// names it (shownPath in a failure's report), and reports it.
PreparedFile WriteTic(Console& console, const HatchJob& job, const HatchConfig& config, const host::ClockReading& now,
                      const std::string& shownPath);

}  // namespace zadazi
