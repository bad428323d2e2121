// The TIC file that travels with a hatched file to the uplink's file echo processor.
#pragma once

#include <string>

#include "config/config.h"
#include "files/files.h"
#include "frame/frame.h"

namespace zadazi {

// The ten lines of the TIC file, each ending in CR LF.
std::string TicText(const HatchJob& job, const HatchConfig& config);

// Stage 9: prepares the TIC file in the outbound directory, unnamed until the publish step
// names it (shownPath in a failure's report), and reports it.
PreparedFile WriteTic(const HatchJob& job, const HatchConfig& config, const std::string& shownPath);

}  // namespace zadazi
