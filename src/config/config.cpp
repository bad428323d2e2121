// Reads "zadazi.cfg": the point's address, the two directories and the file echo areas.
#include "config/config.h"

#include <optional>
#include <string>
#include <utility>

#include "frame/frame.h"
#include "host/code_page.h"
#include "host/file_system.h"
#include "host/interrupts.h"
#include "host/paths.h"

namespace zadazi {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr unsigned kCp866 = 866;
constexpr char kEndOfFile = '\x1A';
// What an editor saving UTF-8 may put first; it would hide the first line's keyword.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  return bytes;
}

// Splits the text into lines ending in CR LF, LF or a lone CR, each whole; a Ctrl-Z ends the text.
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
  entry.tag = UpperCaseCp866(value.substr(0, c1));
  entry.password = UpperCaseText(value.substr(c1 + 1, c2 - c1 - 1));
  entry.uplinkAddress = value.substr(c2 + 1, c3 - c2 - 1);
  entry.uplinkName = value.substr(c3 + 1);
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
    case Keyword::address:
      config.address = TextValue(report, number, value, coding.text);
      report.sawAddress = true;
      break;
    case Keyword::sysop:
      config.sysop = TextValue(report, number, value, coding.text);
      break;
    case Keyword::netmail:
      config.netmailDir = PathValue(report, number, value, coding);
      report.sawNetmail = true;
      break;
    case Keyword::outbound:
      config.outboundDir = PathValue(report, number, value, coding);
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

// The TIC-attach subject, at most 71 characters, is the outbound directory and a TIC name of
// 12: a longer OUTBOUND would pass here and refuse every hatch.
constexpr std::size_t kMaxTicName = 12;
constexpr std::size_t kMaxOutbound = 71 - kMaxTicName;

enum class PathOf { file, directory };

// The path a setting names, absolute under the rules, a directory with its final separator;
// empty with a problem when it is unusable.
std::string FullPathOf(std::vector<std::string>& problems, std::string_view value, std::string_view what,
                       PathOf kind, const host::PathRules& rules, std::string_view currentDir) {
  if (host::HasDevicePrefix(rules, value)) {
    problems.push_back(std::string(what) + " " + Quoted(value) +
                       " starts with \\\\?\\ or \\\\.\\, which a mailer can't use; give it with its drive letter");
    return std::string();
  }
  const std::string absolute = host::WithoutIgnoredDots(rules, host::MakeAbsolute(rules, value, currentDir));
  std::string full = host::NormalizeCase(rules, absolute);
  if (kind == PathOf::directory) full = host::WithFinalSeparator(rules, full);
  // A NUL would end the name early, so the run would write into another directory; a line
  // end would break the TIC-attach subject.
  if (HasControlBytes(full)) {
    problems.push_back(std::string(what) + " holds a control character: " + Quoted(full));
    return std::string();
  }
  // The subjects name files for a mailer that runs elsewhere: only a full path finds them, and
  // only a shell knows another drive's current directory.
  if (host::IsDriveRelative(rules, full)) {
    problems.push_back(std::string(what) + " " + Quoted(full) + " is relative to the current directory of drive " +
                       full.substr(0, 2) + ", which is not known here; give it in full");
    return std::string();
  }
  if (!host::IsAbsolute(rules, full)) {
    problems.push_back(std::string(what) + " can't be made a full path (is the current directory gone?): " +
                       Quoted(full));
    return std::string();
  }
  return full;
}

// Makes one directory setting usable, or says why it is not.
void CheckDirectory(std::vector<std::string>& problems, BoundedText<70>& dir, std::string_view key,
                    std::size_t maxLength, const host::PathRules& rules, std::string_view currentDir) {
  if (dir.empty()) {
    problems.push_back("No " + std::string(key) + " directory in " + std::string(kConfigFileName));
    return;
  }
  const std::string what = std::string(key) + " directory";
  const std::string full = FullPathOf(problems, dir.view(), what, PathOf::directory, rules, currentDir);
  if (full.empty()) return;
  if (dir.wasCut() || full.size() > maxLength) {
    problems.push_back(what + " too long (" + IntToStr(static_cast<int>(maxLength)) +
                       " characters at most with its final \"" + rules.separator +
                       "\"): " + Quoted(dir.wasCut() ? dir.str() + "..." : full));
    return;
  }
  // The TIC-attach subject names a file in the outbound directory for the mailer, which would
  // reach its own file, or none, through such a name.
  if (key == "OUTBOUND" && host::LeadsThroughProcessNames(full)) {
    problems.push_back(what + " leads through /dev/fd or /proc, which name another file in every program: " +
                       Quoted(full));
    return;
  }
  dir = full;
}

// The log is optional; a LOG line names a file, made absolute like the directories.
void CheckLog(std::vector<std::string>& problems, std::string& logPath, const host::PathRules& rules,
              std::string_view currentDir) {
  if (logPath.empty()) return;
  logPath = FullPathOf(problems, logPath, "LOG file", PathOf::file, rules, currentDir);
}

// ---- Settings that look like a missing one ----------------------------------------------------

// True when the two words differ in at most one letter: one changed, added or left out, or two
// neighbours swapped.
bool WithinOneSlip(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > 1) return false;
  std::size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (i == b.size()) return true;
  if (a.size() != b.size()) return a.substr(i + 1) == b.substr(i);
  if (a.substr(i + 1) == b.substr(i + 1)) return true;
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
}

// The shown word without the blanks around it.
std::string TrimmedShown(std::string_view shown) {
  while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  return std::string(shown);
}

// Why an ignored line looks meant for the keyword, or empty when it does not.
std::string LookAlikeReason(const IgnoredLine& line, std::string_view keyword) {
  std::string_view word = line.word;
  bool indented = false, marked = false;
  for (;;) {
    if (word.starts_with(kByteOrderMark)) {
      word.remove_prefix(kByteOrderMark.size());
      marked = true;
    } else if (!word.empty() && (word.front() == ' ' || word.front() == '\t')) {
      word.remove_prefix(1);
      indented = true;
    } else {
      break;
    }
  }
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
  const std::string upper = UpperCaseText(word);
  if ((indented || marked) && upper.starts_with(keyword)) {
    return marked ? "it starts with a byte order mark (an editor's UTF-8 signature); save the file without it"
                  : "a keyword must start in the first column; remove the blanks before it";
  }
  if (WithinOneSlip(upper, keyword)) {
    return "is " + QuotedText(TrimmedShown(line.shown)) + " meant to be " + std::string(keyword) + "?";
  }
  return std::string();
}

void NameLookAlikes(std::vector<std::string>& problems, const ConfigReport& report, std::string_view keyword) {
  for (const IgnoredLine& line : report.ignored) {
    const std::string reason = LookAlikeReason(line, keyword);
    if (reason.empty()) continue;
    problems.push_back("Line " + std::to_string(line.number) + " of " + std::string(kConfigFileName) +
                       " was ignored: " + reason);
  }
}

// ---- Reading the file -------------------------------------------------------------------------

[[noreturn]] void RefuseUnopened(Console& console, const std::string& path, host::ErrorNumber error,
                                 std::string_view currentDir) {
  const host::PathKind kind = host::KindOfPath(path);
  if (kind == host::PathKind::missing || kind == host::PathKind::missingDirectory) {
    PrintLine(console, std::string(kProblem) + "No configuration file! Looked for " + std::string(kConfigFileName) +
              " in the current directory, " + Quoted(currentDir));
  } else {
    PrintLine(console, std::string(kProblem) + "Can't read " + std::string(kConfigFileName) + " " + Quoted(path) +
                           ": " + WhyNotReadable(path, error));
  }
  PrintLine(console, std::string(kOutcome) + "Exiting.");
  EndRun(1);
}

// The file's bytes, read only when it is no larger than a configuration ever is: a file of
// line ends or a device would otherwise take the memory and the time.
std::string ReadConfigBytes(Console& console, host::File& file, const std::string& path) {
  const host::SizeResult size = host::FileSize(file);
  if (size.error != host::kOk) host::CloseFile(file);
  Guard(console, size.error, "ReadConfig", path);
  std::string bytes;
  std::vector<char> block(64 * 1024);
  while (size.size <= kMaxConfigBytes && bytes.size() <= kMaxConfigBytes) {
    const host::ReadResult read = host::ReadSome(file, block);
    if (read.error != host::kOk || host::PendingInterrupt() != 0) host::CloseFile(file);
    CheckInterrupt();
    Guard(console, read.error, "ReadConfig", path);
    if (read.count == 0) break;
    bytes.append(block.data(), read.count);
  }
  Guard(console, host::CloseFile(file), "ReadConfig", path);
  if (size.size > kMaxConfigBytes || bytes.size() > kMaxConfigBytes) {
    Refuse(console, std::string(kConfigFileName) + " " + Quoted(path) +
           " is larger than 1 MiB, which no configuration is: is it the right file?");
  }
  return bytes;
}

bool HoldsNonAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

bool PlausibleIn(unsigned codePage, std::string_view text) {
  const std::optional<std::string> utf8 = host::CodePageToUtf8(codePage, text);
  return utf8 && host::PlausibleText(*utf8);
}

// A file that is neither UTF-8 nor plausible code page 866 text (box drawing where letters
// should be, or rare letters) but plausible in the ANSI code page, as older Windows editors
// save it, is converted from that code page into UTF-8 and read so, its directories included.
// Where neither code page reads it plausibly the run stops, naming the first line that reads
// well in neither (or the first with bytes beyond ASCII).
void TakeAnsiText(Console& console, std::string& bytes, ConfigCoding& coding) {
  const unsigned ansi = host::AnsiCodePage();
  if (ansi == 0 || ansi == kCp866) return;
  std::string settings;
  std::size_t number = 0, firstWithNonAscii = 0, firstUnclear = 0;
  for (const std::string_view line : SplitLines(bytes)) {
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '%' || !HoldsNonAscii(line)) continue;
    if (firstWithNonAscii == 0) firstWithNonAscii = number;
    if (firstUnclear == 0 && !PlausibleIn(kCp866, line) && !PlausibleIn(ansi, line)) firstUnclear = number;
    settings.append(line).append("\n");
  }
  if (settings.empty() || PlausibleIn(kCp866, settings)) return;
  if (PlausibleIn(ansi, settings)) {
    if (std::optional<std::string> converted = host::CodePageToUtf8(ansi, bytes)) {
      bytes = std::move(*converted);
      coding = ConfigCoding(host::TextCoding::utf8, true);
      return;
    }
  }
  const std::size_t line = firstUnclear != 0 ? firstUnclear : firstWithNonAscii;
  Refuse(console, "Line " + std::to_string(line) + " of " + std::string(kConfigFileName) +
                      " reads as text neither in code page 866 nor in code page " + std::to_string(ansi) +
                      " (ANSI), so its code page can't be told: save " + std::string(kConfigFileName) +
                      " as UTF-8, or correct the line");
}

}  // namespace

ConfigCoding CodingOfConfig(std::string_view bytes, host::TextCoding consoleCoding, bool tellsItsCoding) {
  if (!tellsItsCoding) return ConfigCoding(consoleCoding, false);
  if (bytes.starts_with(kByteOrderMark)) return ConfigCoding(host::TextCoding::utf8, true);
  bool beyondAscii = false;
  for (const std::string_view whole : SplitLines(bytes)) {
    const std::string_view line = whole.substr(0, kMaxLine);
    if (line.empty() || line.front() == ';' || line.front() == '%') continue;
    if (!HoldsNonAscii(line)) continue;
    // Code page 866 text is seldom valid UTF-8: its letters are not followed by continuation bytes.
    if (host::UserTextToCp866(line, host::TextCoding::utf8).recoding == host::Recoding::unchanged) {
      return ConfigCoding(host::TextCoding::cp866, true);
    }
    beyondAscii = true;
  }
  return ConfigCoding(beyondAscii ? host::TextCoding::utf8 : host::TextCoding::cp866, true);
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

std::vector<std::string> CheckConfig(HatchConfig& config, const ConfigReport& report,
                                     const host::PathRules& rules, std::string_view currentDir) {
  std::vector<std::string> problems = report.problems;
  if (!report.sawAddress || config.address.empty()) {
    problems.push_back("No ADDRESS in " + std::string(kConfigFileName));
    if (!report.sawAddress) NameLookAlikes(problems, report, "ADDRESS");
  } else if (const auto parsed = ParseFidoAddress(config.address.view()); parsed && !config.address.wasCut()) {
    config.pointAddress = *parsed;
  } else {
    problems.push_back("ADDRESS " + QuotedText(config.address.view()) +
                       " is not of the form zone:net/node or zone:net/node.point");
  }
  CheckDirectory(problems, config.netmailDir, "NETMAIL", kMaxPath, rules, currentDir);
  if (!report.sawNetmail) NameLookAlikes(problems, report, "NETMAIL");
  CheckDirectory(problems, config.outboundDir, "OUTBOUND", kMaxOutbound, rules, currentDir);
  if (!report.sawOutbound) NameLookAlikes(problems, report, "OUTBOUND");
  CheckLog(problems, config.logPath, rules, currentDir);
  return problems;
}

void ReadConfig(Console& console, HatchConfig& config, const host::PathRules& rules, std::string_view currentDir) {
  PrintLine(console, std::string(kStep) + "Reading CFG...");
  const std::string path = host::MakeAbsolute(rules, kConfigFileName, currentDir);
  host::OpenResult opened = host::OpenForReading(path);
  if (opened.error != host::kOk) RefuseUnopened(console, path, opened.error, currentDir);
  std::string bytes = ReadConfigBytes(console, opened.file, path);
  ConfigCoding coding = CodingOfConfig(bytes, console.state.coding, host::ConfigTellsItsCoding());
  if (host::ConfigTellsItsCoding() && coding.text == host::TextCoding::cp866) TakeAnsiText(console, bytes, coding);
  const ConfigReport report = ParseConfigText(bytes, config, coding);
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

namespace {

// A console problem text naming the area tags of the configuration, for a tag not found.
std::string KnownAreasText(const HatchConfig& config) {
  if (config.areas.count == 0) return "There is no area (FECHO line) in " + std::string(kConfigFileName);
  std::string tags;
  for (int number = 1; number <= config.areas.count; ++number) {
    if (number > 1) tags += ", ";
    tags += config.areas[number].tag.view();
  }
  return "The areas in " + std::string(kConfigFileName) + ": " + tags;
}

}  // namespace

HatchArea AreaToHatch(Console& console, const HatchConfig& config, std::string_view areaTag) {
  const int number = FindArea(config, areaTag);
  if (number == 0) {
    PrintLine(console, std::string(kProblem) + "Error: Couldn't find area " + QuotedText(areaTag) + " in cfg");
    PrintLine(console, std::string(kProblem) + KnownAreasText(config));
    PrintLine(console, std::string(kOutcome) + "Exiting.");
    EndRun(1);
  }
  const AreaEntry& area = config.areas[number];
  const std::optional<FidoAddress> uplink = ParseFidoAddress(area.uplinkAddress.view());
  if (area.uplinkAddress.wasCut() || !uplink) {
    Refuse(console, "Uplink address " + QuotedText(area.uplinkAddress.view()) + " of area " + area.tag.str() +
           " is not of the form zone:net/node or zone:net/node.point");
  }
  // Netmail from the uplink to itself would never reach it as the point's.
  if (*uplink == config.pointAddress) {
    PrintLine(console, std::string(kProblem) + "ADDRESS " + QuotedText(config.address.view()) + " in " +
                           std::string(kConfigFileName) + " is the address of the uplink of area " + area.tag.str() +
                           ": the messages go from the uplink to itself; give the point's own address there");
  }
  return {area, *uplink};
}

std::string DirectoryProblem(std::string_view key, const std::string& dir, host::ErrorNumber listError) {
  const host::PathRules rules = host::HostPathRules();
  std::string bare = dir;
  while (bare.size() > 1 && host::IsSeparator(rules, bare.back())) bare.pop_back();
  const std::string setting = std::string(key) + " in " + std::string(kConfigFileName);
  std::string problem;
  switch (host::KindOfPath(bare)) {
    case host::PathKind::missing:
    case host::PathKind::missingDirectory:
      problem = "The " + std::string(key) + " directory " + Quoted(dir) + " does not exist: create it, or correct " +
                setting;
      break;
    case host::PathKind::regularFile:
    case host::PathKind::other:
      problem = "The " + std::string(key) + " path " + Quoted(bare) + " is not a directory: correct " + setting;
      break;
    case host::PathKind::directory:
    case host::PathKind::inaccessible:
      problem = "The " + std::string(key) + " directory " + Quoted(dir) +
                (listError == host::kAccessDenied || listError == host::kPathNotFound
                     ? " can't be searched (no permission): let this user read it, or correct " + setting
                     : " can't be read (error " + std::to_string(listError) + "): check the disk");
      break;
  }
  // A blank at the end of the value is part of the name, and invisible in the file.
  if (!bare.empty() && bare.back() == ' ') problem += "; its value there ends in a blank, which is part of the name";
  return problem;
}

}  // namespace zadazi
