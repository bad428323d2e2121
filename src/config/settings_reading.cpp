// Reads the settings of zadazi.cfg from its text: the point's address, the two directories, the
// log and the file echo areas, with what is skipped or warned of.
#include "config/config.h"

#include <optional>
#include <string>
#include <utility>

#include "config/config_lines.h"
#include "frame/frame.h"
#include "host/code_page.h"

namespace zadazi {

namespace {

enum class Keyword { none, address, sysop, netmail, outbound, fecho, log };

Keyword FindKeyword(std::string_view upperLine) {
  // Tested in this order; more letters may follow the keyword.
  constexpr std::pair<std::string_view, Keyword> kKeywords[] = {
      {"ADDRESS", Keyword::address},   {"SYSOP", Keyword::sysop}, {"NETMAIL", Keyword::netmail},
      {"OUTBOUND", Keyword::outbound}, {"FECHO", Keyword::fecho}, {"LOG", Keyword::log}};
  for (const auto& [word, keyword] : kKeywords) {
    if (!upperLine.starts_with(word)) continue;
    // LOG names a file the run appends to: a longer word (LOGLEVEL, LOGFILE) is another
    // program's setting, whose value is no such file.
    const std::string_view beforeEquals = upperLine.substr(word.size(), upperLine.find('=') - word.size());
    if (keyword == Keyword::log && beforeEquals.find_first_not_of(" \t") != std::string_view::npos) continue;
    return keyword;
  }
  return Keyword::none;
}

std::string_view ValueOf(std::string_view line) {
  std::string_view value = line.substr(line.find('=') + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return value;
}

// How a configuration line shows on the console: as code page 866 like the values, with
// control bytes blanked so that the line cannot break the console.
std::string ShownLine(std::string_view text, host::TextCoding coding) {
  return BlankControlBytes(host::UserTextToCp866(text, coding).text);
}

// The wording of these two lines is the system's own, the unmatched parenthesis and the
// spelling included: kept byte for byte for those who read or match them.
constexpr std::string_view kErrorInLine = "Error in line ";
constexpr std::string_view kInString = "), in string: ";
constexpr std::string_view kLineSkipped = "Line Skiped";

void ReportLine(ConfigReport& report, std::size_t number, std::string_view text) {
  report.lines.push_back(std::string(kProblem) + std::string(kErrorInLine) + std::to_string(number) +
                         std::string(kInString) + QuotedText(text));
  report.lines.push_back(std::string(kOutcome) + std::string(kLineSkipped));
}

// A FECHO line reported as bad is followed by what such a line holds.
void ReportFechoLine(ConfigReport& report, std::size_t number, std::string_view text) {
  ReportLine(report, number, text);
  report.lines.push_back(std::string(kProblem) +
                         "A FECHO line holds four fields separated by commas: FECHO = tag,password,uplink address,"
                         "uplink name");
}

// Fields are taken as written, so a blank beside a comma goes out as part of the password or the
// uplink's address or name: said, since it is seldom meant.
void WarnOfBlanksAroundFields(ConfigReport& report, std::size_t number, const std::string& value, std::size_t c1,
                              std::size_t c2, std::size_t c3) {
  const std::string_view text = value;
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"tag", text.substr(0, c1)},
      {"password", text.substr(c1 + 1, c2 - c1 - 1)},
      {"uplink address", text.substr(c2 + 1, c3 - c2 - 1)},
      {"uplink name", text.substr(c3 + 1)}};
  std::string named;
  int count = 0;
  for (const auto& [name, field] : fields) {
    if (field.empty() || (field.front() != ' ' && field.back() != ' ')) continue;
    named += (named.empty() ? "" : ", ") + std::string(name);
    ++count;
  }
  if (count == 0) return;
  report.lines.push_back(std::string(kProblem) + "Line " + std::to_string(number) + " of " +
                         std::string(kConfigFileName) + ": the " + named + " of area " +
                         QuotedText(UpperCaseText(text.substr(0, c1))) +
                         (count == 1 ? " starts or ends with a blank, which is taken as part of it"
                                     : " start or end with blanks, which are taken as part of them") +
                         "; remove the blanks around the commas unless they are meant");
}

// A FECHO text as the console may show it: up to the end of the area tag (the first comma or
// blank), then "***". Console output ends up in logs, and the password is shared with the
// uplink; where the fields are not separated by commas, it cannot be told apart from the tag's
// neighbours. Commas already taken apart show as "?".
std::string MaskedFecho(std::string_view text, bool commasTaken) {
  const std::size_t end = text.find_first_of(", ");
  if (end == std::string_view::npos) return std::string(text);
  const char separator = text[end] == ',' && commasTaken ? '?' : text[end];
  return std::string(text.substr(0, end)) + separator + "***";
}

std::string UnmappableProblem(std::size_t number) {
  return "Line " + std::to_string(number) + " of " + std::string(kConfigFileName) +
         " holds a character that code page 866 lacks";
}

// A text value as the run uses it: code page 866, no control bytes. A character that code
// page 866 lacks would go out as "?", so the run stops on it.
std::string TextValue(ConfigReport& report, std::size_t number, std::string_view value, host::TextCoding coding) {
  const host::Cp866Text text = host::UserTextToCp866(value, coding);
  if (text.recoding == host::Recoding::unmappable) report.problems.push_back(UnmappableProblem(number));
  return BlankControlBytes(text.text);
}

// A path value: bytes as they are, or, where paths are text, code page 866 like the other values.
std::string PathValue(ConfigReport& report, std::size_t number, std::string_view value, ConfigCoding coding) {
  if (!coding.pathsConverted) return std::string(value);
  const host::Cp866Text text = host::UserTextToCp866(value, coding.text);
  if (text.recoding == host::Recoding::unmappable) report.problems.push_back(UnmappableProblem(number));
  return text.text;
}

void AddArea(ConfigReport& report, HatchConfig& config, std::size_t number, std::string_view rawValue,
             host::TextCoding coding) {
  const host::Cp866Text text = host::UserTextToCp866(rawValue, coding);
  const std::string value = BlankControlBytes(text.text);
  const std::size_t c1 = value.find(',');
  const std::size_t c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
  const std::size_t c3 = c2 == std::string::npos ? c2 : value.find(',', c2 + 1);
  if (c3 == std::string::npos) return ReportFechoLine(report, number, MaskedFecho(value, true));
  // A cut tag hatches into another area, a cut password is refused by the uplink.
  const char* tooLong = c1 > decltype(AreaEntry::tag)::kMax                 ? "Area tag"
                        : c2 - c1 - 1 > decltype(AreaEntry::password)::kMax ? "Password"
                                                                            : nullptr;
  if (tooLong != nullptr) {
    report.lines.push_back(std::string(kProblem) + tooLong + " too long (20 characters at most) in line " +
                           std::to_string(number) + ": " + QuotedText(MaskedFecho(value, false)));
    report.lines.push_back(std::string(kOutcome) + std::string(kLineSkipped));
    return;
  }
  if (config.areas.count == static_cast<int>(kMaxAreas)) {
    report.lines.push_back(std::string(kProblem) + "Too many areas (100 at most), line " + std::to_string(number) +
                           " skipped");
    return;
  }
  if (text.recoding == host::Recoding::unmappable) report.problems.push_back(UnmappableProblem(number));
  AreaEntry& entry = config.areas.entries[static_cast<std::size_t>(config.areas.count++)];
  entry.tag = decltype(entry.tag)::CutToFit(UpperCaseCp866(value.substr(0, c1)));
  entry.password = decltype(entry.password)::CutToFit(UpperCaseText(value.substr(c1 + 1, c2 - c1 - 1)));
  entry.uplinkAddress = value.substr(c2 + 1, c3 - c2 - 1);  // checked whole when the area is hatched
  entry.uplinkName = decltype(entry.uplinkName)::CutToFit(value.substr(c3 + 1));
  WarnOfBlanksAroundFields(report, number, value, c1, c2, c3);
}

void TakeSetting(ConfigReport& report, HatchConfig& config, std::size_t number, std::string_view line,
                 ConfigCoding coding) {
  const Keyword keyword = FindKeyword(UpperCaseText(line));
  if (line.find('=') == std::string_view::npos) {
    const std::string shown = ShownLine(line, coding.text);
    if (keyword == Keyword::fecho) return ReportFechoLine(report, number, MaskedFecho(shown, false));
    return ReportLine(report, number, shown);
  }
  const std::string_view value = ValueOf(line);
  switch (keyword) {
    case Keyword::address: {
      const std::string address = TextValue(report, number, value, coding.text);
      config.address = decltype(config.address)::CutToFit(address);
      report.addressAsWritten = config.address.wasCut() ? address : std::string();
      report.sawAddress = true;
      break;
    }
    case Keyword::sysop:
      config.sysop = decltype(config.sysop)::CutToFit(TextValue(report, number, value, coding.text));
      break;
    case Keyword::netmail:
      config.netmailDir = decltype(config.netmailDir)::CutToFit(PathValue(report, number, value, coding));
      report.sawNetmail = true;
      break;
    case Keyword::outbound:
      config.outboundDir = decltype(config.outboundDir)::CutToFit(PathValue(report, number, value, coding));
      report.sawOutbound = true;
      break;
    case Keyword::fecho:
      AddArea(report, config, number, value, coding.text);
      break;
    case Keyword::log:
      config.logPath = PathValue(report, number, value, coding);
      break;
    case Keyword::none:
      report.ignored.push_back({number, std::string(line.substr(0, line.find('='))),
                                ShownLine(line.substr(0, line.find('=')), coding.text)});
      break;
  }
}

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfFile));
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end;
    if (start < bytes.size() && bytes[start] == '\r') {
      ++start;
      if (start < bytes.size() && bytes[start] == '\n') ++start;
    } else if (start < bytes.size()) {
      ++start;
    }
  }
  return lines;
}


ConfigReport ParseConfigText(std::string_view bytes, HatchConfig& config, ConfigCoding coding) {
  ConfigReport report;
  std::size_t number = 0;
  for (const std::string_view whole : SplitLines(WithoutByteOrderMark(bytes))) {
    ++number;
    const std::string_view line = whole.substr(0, kMaxLine);
    if (line.empty() || line.front() == ';' || line.front() == '%') continue;
    // A path cut at the line's end would name another file.
    if (whole.size() > kMaxLine && FindKeyword(UpperCaseText(line)) == Keyword::log) {
      report.problems.push_back("Line " + std::to_string(number) + " of " + std::string(kConfigFileName) +
                                " is longer than the " + std::to_string(kMaxLine) +
                                " characters a line may have: its LOG path would be cut; give a shorter one");
      continue;
    }
    TakeSetting(report, config, number, line, coding);
  }
  return report;
}


}  // namespace zadazi
