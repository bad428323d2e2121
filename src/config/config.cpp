// Reads "zadazi.cfg": the point's address, the two directories and the file echo areas.
#include "config/config.h"

#include <string>

#include "frame/frame.h"

namespace zadazi {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr char kEndOfFile = '\x1A';

enum class Keyword { none, address, sysop, netmail, outbound, fecho };

Keyword FindKeyword(std::string_view upperLine) {
  // Tested in this order; more letters may follow the keyword.
  constexpr std::pair<std::string_view, Keyword> kKeywords[] = {
      {"ADDRESS", Keyword::address}, {"SYSOP", Keyword::sysop},   {"NETMAIL", Keyword::netmail},
      {"OUTBOUND", Keyword::outbound}, {"FECHO", Keyword::fecho}};
  for (const auto& [word, keyword] : kKeywords) {
    if (upperLine.starts_with(word)) return keyword;
  }
  return Keyword::none;
}

// Splits the text into lines ending in CR LF, LF or a lone CR; a Ctrl-Z ends the text.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfFile));
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start).substr(0, kMaxLine));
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

void ReportLine(ConfigReport& report, std::size_t number, std::string_view text) {
  report.lines.push_back(std::string(kProblem) + "Error in line " + std::to_string(number) + "), in string: " +
                         QuotedText(text));
  report.lines.push_back(std::string(kOutcome) + "Line Skiped");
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

void AddArea(ConfigReport& report, HatchConfig& config, std::size_t number, std::string_view rawValue,
             host::TextCoding coding) {
  const host::Cp866Text text = host::UserTextToCp866(rawValue, coding);
  const std::string value = BlankControlBytes(text.text);
  const std::size_t c1 = value.find(',');
  const std::size_t c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
  const std::size_t c3 = c2 == std::string::npos ? c2 : value.find(',', c2 + 1);
  if (c3 == std::string::npos) return ReportLine(report, number, MaskedFecho(value, true));
  // A cut tag hatches into another area, a cut password is refused by the uplink.
  const char* tooLong = c1 > decltype(AreaEntry::tag)::kMax                 ? "Area tag"
                        : c2 - c1 - 1 > decltype(AreaEntry::password)::kMax ? "Password"
                                                                            : nullptr;
  if (tooLong != nullptr) {
    report.lines.push_back(std::string(kProblem) + tooLong + " too long (20 characters at most) in line " +
                           std::to_string(number) + ": " + QuotedText(MaskedFecho(value, false)));
    report.lines.push_back(std::string(kOutcome) + "Line Skiped");
    return;
  }
  if (config.areas.count == static_cast<int>(kMaxAreas)) {
    report.lines.push_back(std::string(kProblem) + "Too many areas (100 at most), line " + std::to_string(number) +
                           " skipped");
    return;
  }
  if (text.recoding == host::Recoding::unmappable) report.problems.push_back(UnmappableProblem(number));
  AreaEntry& entry = config.areas.entries[static_cast<std::size_t>(config.areas.count++)];
  entry.tag = UpperCaseText(value.substr(0, c1));
  entry.password = UpperCaseText(value.substr(c1 + 1, c2 - c1 - 1));
  entry.uplinkAddress = value.substr(c2 + 1, c3 - c2 - 1);
  entry.uplinkName = value.substr(c3 + 1);
}

void TakeSetting(ConfigReport& report, HatchConfig& config, std::size_t number, std::string_view line,
                 host::TextCoding coding) {
  const Keyword keyword = FindKeyword(UpperCaseText(line));
  if (line.find('=') == std::string_view::npos) {
    const std::string shown = ShownLine(line, coding);
    return ReportLine(report, number, keyword == Keyword::fecho ? MaskedFecho(shown, false) : shown);
  }
  const std::string_view value = ValueOf(line);
  switch (keyword) {
    case Keyword::address:
      config.address = TextValue(report, number, value, coding);
      report.sawAddress = true;
      break;
    case Keyword::sysop:
      config.sysop = TextValue(report, number, value, coding);
      break;
    case Keyword::netmail:
      config.netmailDir = value;
      report.sawNetmail = true;
      break;
    case Keyword::outbound:
      config.outboundDir = value;
      report.sawOutbound = true;
      break;
    case Keyword::fecho:
      AddArea(report, config, number, value, coding);
      break;
    case Keyword::none:
      break;
  }
}

// The TIC-attach subject, at most 71 characters, is the outbound directory and a TIC name of
// 12: a longer OUTBOUND would pass here and refuse every hatch.
constexpr std::size_t kMaxTicName = 12;
constexpr std::size_t kMaxOutbound = 71 - kMaxTicName;

// Makes one directory setting usable, or says why it is not.
void CheckDirectory(std::vector<std::string>& problems, BoundedText<70>& dir, std::string_view key,
                    std::size_t maxLength, const host::PathRules& rules, std::string_view currentDir) {
  if (dir.empty()) {
    problems.push_back("No " + std::string(key) + " directory in " + std::string(kConfigFileName));
    return;
  }
  const std::string full =
      host::WithFinalSeparator(rules, host::NormalizeCase(rules, host::MakeAbsolute(rules, dir.view(), currentDir)));
  // A NUL would end the name early, so the run would write into another directory; a line
  // end would break the TIC-attach subject.
  if (HasControlBytes(full)) {
    problems.push_back(std::string(key) + " directory holds a control character: " + Quoted(full));
    return;
  }
  // The subjects name files for a mailer that runs elsewhere: only a full path finds them.
  if (!host::IsAbsolute(rules, full)) {
    problems.push_back(std::string(key) + " directory can't be made a full path (is the current directory gone?): " +
                       Quoted(full));
    return;
  }
  if (dir.wasCut() || full.size() > maxLength) {
    problems.push_back(std::string(key) + " directory too long (" + IntToStr(static_cast<int>(maxLength)) +
                       " characters at most with its final \"" + rules.separator +
                       "\"): " + Quoted(dir.wasCut() ? dir.str() + "..." : full));
    return;
  }
  dir = full;
}

}  // namespace

ConfigReport ParseConfigText(std::string_view bytes, HatchConfig& config, host::TextCoding coding) {
  ConfigReport report;
  std::size_t number = 0;
  for (const std::string_view line : SplitLines(bytes)) {
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '%') continue;
    TakeSetting(report, config, number, line, coding);
  }
  return report;
}

std::vector<std::string> CheckConfig(HatchConfig& config, const ConfigReport& report,
                                     const host::PathRules& rules, std::string_view currentDir) {
  std::vector<std::string> problems = report.problems;
  if (!report.sawAddress || config.address.empty()) {
    problems.push_back("No ADDRESS in " + std::string(kConfigFileName));
  } else if (const auto parsed = ParseFidoAddress(config.address.view()); parsed && !config.address.wasCut()) {
    config.pointAddress = *parsed;
  } else {
    problems.push_back("ADDRESS " + QuotedText(config.address.view()) +
                       " is not of the form zone:net/node or zone:net/node.point");
  }
  CheckDirectory(problems, config.netmailDir, "NETMAIL", kMaxPath, rules, currentDir);
  CheckDirectory(problems, config.outboundDir, "OUTBOUND", kMaxOutbound, rules, currentDir);
  return problems;
}

void ReadConfig(Console& console, HatchConfig& config, const host::PathRules& rules, std::string_view currentDir) {
  PrintLine(console, std::string(kStep) + "Reading CFG...");
  const std::string path = host::MakeAbsolute(rules, kConfigFileName, currentDir);
  host::OpenResult opened = host::OpenForReading(path);
  if (opened.error != host::kOk) {
    PrintLine(console, std::string(kProblem) + "No configuration file!");
    PrintLine(console, std::string(kOutcome) + "Exiting.");
    EndRun(1);
  }
  const std::string bytes = ReadWholeFile(console, opened.file, "ReadConfig", path);
  const ConfigReport report = ParseConfigText(bytes, config, host::ConsoleTextCoding());
  for (const std::string& line : report.lines) PrintLine(console, line);
  PrintLine(console, std::string(kStep) + "Reading CFG complete.");
  const std::vector<std::string> problems = CheckConfig(config, report, rules, currentDir);
  if (problems.empty()) return;
  for (const std::string& problem : problems) PrintLine(console, std::string(kProblem) + problem);
  PrintLine(console, std::string(kOutcome) + "Exiting.");
  EndRun(1);
}

int FindArea(const HatchConfig& config, std::string_view areaTag) {
  for (int number = 1; number <= config.areas.count; ++number) {
    if (config.areas[number].tag == areaTag) return number;
  }
  return 0;
}

}  // namespace zadazi
