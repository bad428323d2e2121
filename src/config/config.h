// The configuration file "zadazi.cfg" and the table of file echo areas.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"
#include "host/host.h"
#include "text/text.h"

namespace zadazi {

struct AreaEntry {
  BoundedText<20> tag;       // upper-cased
  BoundedText<20> password;  // upper-cased
  BoundedText<20> uplinkAddress;
  BoundedText<40> uplinkName;
};

inline constexpr std::size_t kMaxAreas = 100;

// Entries are numbered from 1 to count.
struct AreaTable {
  int count = 0;
  std::array<AreaEntry, kMaxAreas> entries;
  const AreaEntry& operator[](int number) const { return entries[static_cast<std::size_t>(number - 1)]; }
};

struct HatchConfig {
  BoundedText<20> address;
  FidoAddress pointAddress;  // the numbers of address, once CheckConfig found it sound
  BoundedText<40> sysop;
  BoundedText<70> netmailDir;   // absolute, with its final separator, once checked
  BoundedText<70> outboundDir;  // likewise
  AreaTable areas;
};

inline constexpr std::string_view kConfigFileName = "zadazi.cfg";

// What reading the configuration text found, besides the settings.
struct ConfigReport {
  std::vector<std::string> lines;     // console lines about skipped lines, in file order
  std::vector<std::string> problems;  // settings that stop the run, as console problem texts
  bool sawNetmail = false;
  bool sawOutbound = false;
  bool sawAddress = false;
};

// Reads settings from the bytes of a configuration file into config. The text values (not
// the directories, which are paths) are taken as code page 866, converted from UTF-8 when the
// file is written in the UTF-8 of a UTF-8 console; control bytes in them become blanks.
ConfigReport ParseConfigText(std::string_view bytes, HatchConfig& config,
                             host::TextCoding coding = host::TextCoding::cp866);

// Makes both directories absolute with their final separator and judges the settings the run
// needs; returns one console problem text for each that is unusable.
std::vector<std::string> CheckConfig(HatchConfig& config, const ConfigReport& report,
                                     const host::PathRules& rules, std::string_view currentDir);

// Stage 3: reads "zadazi.cfg" from the current directory, reporting on the console; ends the
// run with exit code 1 when the file cannot be opened or a needed setting is unusable.
void ReadConfig(Console& console, HatchConfig& config, const host::PathRules& rules, std::string_view currentDir);

// The number of the first entry whose tag equals areaTag, or 0 when there is none.
int FindArea(const HatchConfig& config, std::string_view areaTag);

}  // namespace zadazi
