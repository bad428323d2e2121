// The run's log: one line when a run starts and one when it ends, appended to the LOG file of
// zadazi.cfg in the style of the mailer's and the tosser's logs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "frame/frame.h"
#include "host/clock.h"
#include "host/code_page.h"
#include "host/file_system.h"
#include "host/paths.h"

namespace zadazi {

// What a whole hatch left, for its end line.
struct HatchRecord {
  std::string sentPath;    // the file the file-attach message sends: with -k, the moved one
  std::uint64_t size = 0;  // of the file as it was hashed
  std::string crcText;
  std::string ticName;
  int fileAttachNumber = 0;
  int ticAttachNumber = 0;
};

struct RunLog {
  host::File file;  // not open when there is no log
  std::string path;
  host::TextCoding coding = host::TextCoding::cp866;  // the console's: the log shows texts as it does
  std::string noMemoryLine;  // the console's bytes saying that the end line could not be made
};

// Opens the configuration's LOG file, if it names one, and appends the start line: the area,
// the file, -k. A log in or below NETMAIL or OUTBOUND, the file being hatched, a symbolic
// link, anything but a regular file, and as root another user's file are refused, as is a
// log that cannot be opened or written: before anything else is written.
RunLog StartRunLog(Console& console, const HatchConfig& config, const HatchCommand& command,
                   const host::PathRules& rules);

// Appends the end line for the run's end and closes the log: what was hatched (size, CRC, the
// TIC file and the message numbers), or how the run ended, with the exit code and the reason,
// and what the undo left (`left`, as UndoPublication gives it). A line that cannot be written
// or made (no memory) is reported on the console and changes nothing.
void EndRunLog(Console& console, RunLog& log, const HatchCommand& command, const HatchConfig& config,
               const HatchRecord& hatched, const std::vector<std::string>& left, const RunEnd& end) noexcept;

// One line of the log, line end included: a mark ('+' for a hatch, '!' for a run that did not
// hatch), the day, month, time and process number, then the text. One write each, so that the
// lines of runs at the same time never mix.
std::string LogLine(char mark, const host::ClockReading& clock, unsigned long processId, std::string_view text);

}  // namespace zadazi
