// Writes the TIC file.
#include "tic/tic.h"
#include "host/clock.h"

#include <chrono>
#include <string_view>

namespace zadazi {

namespace {

// value goes in as given, so it must hold no CR or LF, which would start a line of its own. An
// empty value still leaves its line: the keyword, a blank and CR LF.
void AddLine(std::string& text, std::string_view keyword, std::string_view value) {
  text.append(keyword).append(" ").append(value).append("\r\n");
}

// Built in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string DayOfMonthText(int day) {
  // Pads days below 10 with one blank, so the result is two characters wide for any day of a
  // month: 7 gives " 7", 24 gives "24".
  std::string text(day < 10 ? 1 : 0, ' ');
  text += IntToStr(day);
  return text;
}

}  // namespace

std::string UtcTimeText(std::int64_t unixTime) {
  // Sunday stands first because c_encoding() numbers the weekdays from 0 for Sunday to 6 for
  // Saturday.
  constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  namespace chrono = std::chrono;
  const chrono::sys_seconds moment{chrono::seconds{unixTime}};
  // floor rounds towards the past where a plain duration_cast rounds towards zero, so the time of
  // day below is not negative before 1970 either: -1 gives December 31, 1969 and 23:59:59.
  const chrono::sys_days day = chrono::floor<chrono::days>(moment);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss time{moment - day};
  return std::string(kWeekdays[chrono::weekday{day}.c_encoding()]) + " " +
         std::string(MonthAbbreviation(static_cast<int>(static_cast<unsigned>(date.month())))) + " " +
         DayOfMonthText(static_cast<int>(static_cast<unsigned>(date.day()))) + " " +
         TwoDigits(static_cast<int>(time.hours().count())) + ":" + TwoDigits(static_cast<int>(time.minutes().count())) +
         ":" + TwoDigits(static_cast<int>(time.seconds().count())) + " " + std::to_string(static_cast<int>(date.year()));
}

std::string TicText(const HatchCommand& command, const HatchConfig& config, const HatchArea& area,
                    const HashedFile& hashed, const FileDescription& description, const host::ClockReading& now) {
  std::string text;
  AddLine(text, "AREA", command.areaTag.view());
  AddLine(text, "Origin", config.address.view());
  AddLine(text, "From", config.address.view());
  AddLine(text, "To", area.entry.uplinkName.str() + ", " + area.entry.uplinkAddress);
  AddLine(text, "File", command.fileName.view());
  if (!command.replaces.empty()) AddLine(text, "Replaces", command.replaces.view());
  AddLine(text, "Desc", description.line.view());
  for (const Description& line : description.longLines) AddLine(text, "LDesc", line.view());
  // Readers find a file a mailer renamed by its size and CRC, and tell a damaged one by them.
  AddLine(text, "Size", std::to_string(hashed.identity.size));
  AddLine(text, "Crc", hashed.crcText);
  AddLine(text, "Created", "by " + std::string(kProgramName) + " " + std::string(kProgramVersion));
  // Both forms of the time come from the one reading in now, so they name the same second:
  // 1798150194 is followed by "Thu Dec 24 22:09:54 2026 UTC".
  AddLine(text, "Path", config.address.str() + " " + std::to_string(now.unixTime) + " " + UtcTimeText(now.unixTime) +
                           " UTC");
  AddLine(text, "Seenby", config.address.view());
  AddLine(text, "Pw", area.entry.password.view());
  return text;
}

PreparedFile WriteTic(Console& console, const std::string& outboundDir, std::string_view ticText,
                      const std::string& shownPath) {
  // The line stays open while PrepareFile works, and "Done" completes it only once the file is
  // prepared.
  Print(console, std::string(kStep) + "Writing TIC - ");
  PreparedFile tic = PrepareFile(console, outboundDir, ticText, "WriteTic", shownPath, Flush::later);
  PrintLine(console, "Done");
  return tic;
}

}  // namespace zadazi
