// The configuration file "zadazi.cfg" and the table of file echo areas.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.h"
#include "host/code_page.h"
#include "host/errors.h"
#include "host/paths.h"
#include "text/text.h"

namespace zadazi {

// An uplink address longer than this is refused when its area is hatched to (the whole text shown).
inline constexpr std::size_t kMaxUplinkAddress = 20;

struct AreaEntry {
  BoundedText<20> tag;        // upper-cased
  BoundedText<20> password;   // upper-cased
  std::string uplinkAddress;  // as written; checked when the area is hatched to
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
  std::string logPath;          // LOG: absolute once checked; empty when there is no log
  AreaTable areas;
};

inline constexpr std::string_view kConfigFileName = "zadazi.cfg";

// A line with "=" that begins with no keyword, ignored; kept to name it when a setting is missing.
struct IgnoredLine {
  std::size_t number = 0;
  std::string word;   // what stands before the "=", as read
  std::string shown;  // the same as the console may show it
};

// What reading the configuration text found, besides the settings.
struct ConfigReport {
  std::vector<std::string> lines;     // console lines about skipped lines, in file order
  std::vector<std::string> problems;  // settings that stop the run, as console problem texts
  std::vector<IgnoredLine> ignored;
  bool sawNetmail = false;
  bool sawOutbound = false;
  bool sawAddress = false;
  std::string addressAsWritten;  // the ADDRESS value whole, where it was too long for its field
};

// How the configuration text is read: the code set of its text values, and whether its paths
// are text in that code set too (else bytes, never converted).
struct ConfigCoding {
  host::TextCoding text = host::TextCoding::cp866;
  bool pathsConverted = false;
  // Text values in that code set, paths as bytes.
  ConfigCoding(host::TextCoding textCoding = host::TextCoding::cp866, bool convertPaths = false)
      : text(textCoding), pathsConverted(convertPaths) {}
};

inline constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

// Where the console's code set decides, the text values follow it. Where the file tells its
// own (tellsItsCoding), it is UTF-8 when it starts with a byte order mark, or when its settings
// are valid UTF-8 holding a character beyond ASCII, and code page 866 otherwise; its paths are
// then read in that code set too.
[[nodiscard]] ConfigCoding CodingOfConfig(std::string_view bytes, host::TextCoding consoleCoding, bool tellsItsCoding);

// Reads settings from the bytes of a configuration file into config; a byte order mark at the
// start is skipped. The text values are taken as code page 866, converted from UTF-8 when the
// coding is UTF-8 and the value is valid UTF-8; control bytes in them become blanks. A
// character that code page 866 lacks is a problem naming its line.
[[nodiscard]] ConfigReport ParseConfigText(std::string_view bytes, HatchConfig& config, ConfigCoding coding = {});

// Makes both directories absolute with their final separator and judges the settings the run
// needs; returns one console problem text for each that is unusable.
[[nodiscard]]
std::vector<std::string> CheckConfig(HatchConfig& config, const ConfigReport& report,
                                     const host::PathRules& rules, std::string_view currentDir);

// Reads "zadazi.cfg" from the current directory, reporting on the console; ends the
// run with exit code 1 when the file cannot be opened or a needed setting is unusable.
void ReadConfig(Console& console, HatchConfig& config, const host::PathRules& rules, std::string_view currentDir);

// The number of the first entry whose tag equals areaTag, or 0 when there is none.
[[nodiscard]] int FindArea(const HatchConfig& config, std::string_view areaTag);

// The area a hatch goes to: its settings, and its uplink's address as numbers.
struct HatchArea {
  AreaEntry entry;
  FidoAddress uplink;
};

// The first area whose tag is areaTag, with its uplink's address checked: netmail to a misread
// address would go to another node. An area not found, or an address that does not parse,
// ends the run with exit code 1.
[[nodiscard]] HatchArea AreaToHatch(Console& console, const HatchConfig& config, std::string_view areaTag);

// Why the directory of a setting (key NETMAIL or OUTBOUND; dir with its final separator, under
// rules) cannot be searched, listing it having failed with listError, and what to do, as a
// console problem text.
[[nodiscard]]
std::string DirectoryProblem(std::string_view key, const std::string& dir, host::ErrorNumber listError,
                             const host::PathRules& rules);

}  // namespace zadazi
