// Writes the TIC file.
#include "tic/tic.h"
#include "host/clock.h"

#include <string_view>

namespace zadazi {

namespace {

void AddLine(std::string& text, std::string_view keyword, std::string_view value) {
  text.append(keyword).append(" ").append(value).append("\r\n");
}

// Days since 1970-01-01 as a date of the proleptic Gregorian calendar (month 1 to 12).
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;  // counted from 0000-03-01, so that a leap day ends its year
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Built in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string DayOfMonthText(int day) {
  std::string text(day < 10 ? 1 : 0, ' ');
  text += IntToStr(day);
  return text;
}

}  // namespace

std::string UtcTimeText(std::int64_t unixTime) {
  constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  constexpr std::int64_t kDay = 86400;
  const std::int64_t days = (unixTime >= 0 ? unixTime : unixTime - (kDay - 1)) / kDay;
  const auto secondOfDay = static_cast<int>(unixTime - days * kDay);
  std::int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return std::string(kWeekdays[weekday]) + " " + std::string(kMonths[month - 1]) + " " + DayOfMonthText(day) +
         " " + TwoDigits(secondOfDay / 3600) + ":" + TwoDigits(secondOfDay / 60 % 60) + ":" +
         TwoDigits(secondOfDay % 60) + " " + std::to_string(year);
}

std::string TicText(const HatchCommand& command, const HatchConfig& config, const HatchArea& area,
                    const HashedFile& hashed, const FileDescription& description, const host::ClockReading& now) {
  std::string text;
  AddLine(text, "AREA", command.areaTag.view());
  AddLine(text, "Origin", config.address.view());
  AddLine(text, "From", config.address.view());
  AddLine(text, "To", area.entry.uplinkName.str() + ", " + area.entry.uplinkAddress.str());
  AddLine(text, "File", command.fileName.view());
  if (!command.replaces.empty()) AddLine(text, "Replaces", command.replaces.view());
  AddLine(text, "Desc", description.line.view());
  for (const Description& line : description.longLines) AddLine(text, "LDesc", line.view());
  // Readers find a file a mailer renamed by its size and CRC, and tell a damaged one by them.
  AddLine(text, "Size", std::to_string(hashed.identity.size));
  AddLine(text, "Crc", hashed.crcText);
  AddLine(text, "Created", "by " + std::string(kProgramName) + " " + std::string(kProgramVersion));
  AddLine(text, "Path", config.address.str() + " " + std::to_string(now.unixTime) + " " + UtcTimeText(now.unixTime) +
                           " UTC");
  AddLine(text, "Seenby", config.address.view());
  AddLine(text, "Pw", area.entry.password.view());
  return text;
}

PreparedFile WriteTic(Console& console, const std::string& outboundDir, std::string_view ticText,
                      const std::string& shownPath) {
  Print(console, std::string(kStep) + "Writing TIC - ");
  PreparedFile tic = PrepareFile(console, outboundDir, ticText, "WriteTic", shownPath);
  PrintLine(console, "Done");
  return tic;
}

}  // namespace zadazi
