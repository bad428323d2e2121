// The TIC file that travels with a hatched file to the uplink's file echo processor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "crc/crc.h"
#include "files/files.h"
#include "frame/frame.h"
#include "host/clock.h"
#include "text/text.h"

namespace zadazi {

// A Unix time as UTC in the C library's asctime form, "Thu Dec 24 22:09:54 2026".
[[nodiscard]] std::string UtcTimeText(std::int64_t unixTime);

// The description of the file, in code page 866: the TIC file takes at most 80 bytes.
inline constexpr std::size_t kMaxDescription = 80;
using Description = BoundedText<kMaxDescription>;
// A long description: each of its lines an LDesc line, after the Desc line.
inline constexpr std::size_t kMaxLongDescriptionLines = 50;
struct FileDescription {
  Description line;
  std::vector<Description> longLines;  // at most kMaxLongDescriptionLines
};

// The lines of the TIC file, each ending in CR LF; the Path line carries the time now.
[[nodiscard]]
std::string TicText(const HatchCommand& command, const HatchConfig& config, const HatchArea& area,
                    const HashedFile& hashed, const FileDescription& description, const host::ClockReading& now);

// Prepares the TIC file of ticText in the outbound directory, unnamed until the publish step
// names it (shownPath in a failure's report), and reports it. Its data is on its way to the disk;
// FlushPrepared flushes it.
[[nodiscard]]
PreparedFile WriteTic(Console& console, const std::string& outboundDir, std::string_view ticText,
                      const std::string& shownPath);

}  // namespace zadazi
