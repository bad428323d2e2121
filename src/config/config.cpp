// Reads "zadazi.cfg": the point's address, the two directories and the file echo areas.
#include "config/config.h"

#include <cstdint>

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

void ReportLine(ConfigReport& report, std::uint16_t number, std::string_view text) {
  report.lines.push_back(std::string(kProblem) + "Error in line " + IntToStr(number) + "), in string: " +
                         Quoted(text));
  report.lines.push_back(std::string(kOutcome) + "Line Skiped");
}

// A FECHO text with its password, the field after the first comma, hidden: console output
// ends up in logs, and the password is shared with the uplink. Commas already taken apart
// show as "?".
std::string MaskedFecho(std::string_view text, bool commasTaken) {
  const std::size_t first = text.find(',');
  if (first == std::string_view::npos) return std::string(text);
  const std::size_t second = text.find(',', first + 1);
  const char comma = commasTaken ? '?' : ',';
  std::string masked = std::string(text.substr(0, first)) + comma + "***";
  if (second != std::string_view::npos) masked += comma + std::string(text.substr(second + 1));
  return masked;
}

void AddArea(ConfigReport& report, HatchConfig& config, std::uint16_t number, std::string_view value) {
  const std::size_t c1 = value.find(',');
  const std::size_t c2 = c1 == std::string_view::npos ? c1 : value.find(',', c1 + 1);
  const std::size_t c3 = c2 == std::string_view::npos ? c2 : value.find(',', c2 + 1);
  if (c3 == std::string_view::npos) return ReportLine(report, number, MaskedFecho(value, true));
  if (config.areas.count == static_cast<int>(kMaxAreas)) {
    report.lines.push_back(std::string(kProblem) + "Too many areas (100 at most), line " + IntToStr(number) +
                           " skipped");
    return;
  }
  AreaEntry& entry = config.areas.entries[static_cast<std::size_t>(config.areas.count++)];
  entry.tag = UpperCaseText(value.substr(0, c1));
  entry.password = UpperCaseText(value.substr(c1 + 1, c2 - c1 - 1));
  entry.uplinkAddress = value.substr(c2 + 1, c3 - c2 - 1);
  entry.uplinkName = value.substr(c3 + 1);
}

void TakeSetting(ConfigReport& report, HatchConfig& config, std::uint16_t number, std::string_view line) {
  const Keyword keyword = FindKeyword(UpperCaseText(line));
  if (line.find('=') == std::string_view::npos) {
    return ReportLine(report, number, keyword == Keyword::fecho ? MaskedFecho(line, false) : std::string(line));
  }
  const std::string_view value = ValueOf(line);
  switch (keyword) {
    case Keyword::address:
      config.address = value;
      report.sawAddress = true;
      break;
    case Keyword::sysop:
      config.sysop = value;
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
      AddArea(report, config, number, value);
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
  if (dir.wasCut() || full.size() > maxLength) {
    problems.push_back(std::string(key) + " directory too long (" + IntToStr(static_cast<int>(maxLength)) +
                       " characters at most with its final \"" + rules.separator +
                       "\"): " + Quoted(dir.wasCut() ? dir.str() + "..." : full));
    return;
  }
  dir = full;
}

}  // namespace

ConfigReport ParseConfigText(std::string_view bytes, HatchConfig& config) {
  ConfigReport report;
  std::uint16_t number = 0;
  for (const std::string_view line : SplitLines(bytes)) {
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '%') continue;
    TakeSetting(report, config, number, line);
  }
  return report;
}

std::vector<std::string> CheckConfig(HatchConfig& config, const ConfigReport& report,
                                     const host::PathRules& rules, std::string_view currentDir) {
  std::vector<std::string> problems;
  if (!report.sawAddress || config.address.empty()) {
    problems.push_back("No ADDRESS in " + std::string(kConfigFileName));
  } else if (config.address.wasCut() || !IsFidoAddress(config.address.view())) {
    problems.push_back("ADDRESS " + Quoted(config.address.view()) +
                       " is not of the form zone:net/node or zone:net/node.point");
  }
  CheckDirectory(problems, config.netmailDir, "NETMAIL", kMaxPath, rules, currentDir);
  CheckDirectory(problems, config.outboundDir, "OUTBOUND", kMaxOutbound, rules, currentDir);
  return problems;
}

void ReadConfig(HatchConfig& config, const host::PathRules& rules, std::string_view currentDir) {
  PrintLine(std::string(kStep) + "Reading CFG...");
  const std::string path = host::MakeAbsolute(rules, kConfigFileName, currentDir);
  host::OpenResult opened = host::OpenForReading(path);
  if (opened.error != host::kOk) {
    PrintLine(std::string(kProblem) + "No configuration file!");
    PrintLine(std::string(kOutcome) + "Exiting.");
    EndRun(1);
  }
  const std::string bytes = ReadWholeFile(opened.file, "ReadConfig", path);
  const ConfigReport report = ParseConfigText(bytes, config);
  for (const std::string& line : report.lines) PrintLine(line);
  PrintLine(std::string(kStep) + "Reading CFG complete.");
  const std::vector<std::string> problems = CheckConfig(config, report, rules, currentDir);
  if (problems.empty()) return;
  for (const std::string& problem : problems) PrintLine(std::string(kProblem) + problem);
  PrintLine(std::string(kOutcome) + "Exiting.");
  EndRun(1);
}

int FindArea(const HatchConfig& config, std::string_view areaTag) {
  for (int number = 1; number <= config.areas.count; ++number) {
    if (config.areas[number].tag == areaTag) return number;
  }
  return 0;
}

}  // namespace zadazi
