// The TIC file that travels with a hatched file to the uplink's file echo processor.
#pragma once

#include <string>

#include "config/config.h"
#include "frame/frame.h"

namespace zadazi {

// The ten lines of the TIC file, each ending in CR LF.
std::string TicText(const HatchJob& job, const HatchConfig& config);

// Writes the TIC file into the outbound directory under ticName (or, when another
// writer took that name meanwhile, the next free one, kept in ticName) and reports it.
void WriteTic(HatchJob& job, const HatchConfig& config);

}  // namespace zadazi
