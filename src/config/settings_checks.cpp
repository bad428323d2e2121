// Checks the settings read from zadazi.cfg: the address, the directories made full paths, the
// log, settings that look like a missing one; and the area a hatch goes to.
#include "config/config.h"

#include <optional>
#include <string>
#include <utility>

#include "config/config_lines.h"
#include "frame/frame.h"
#include "host/paths.h"

namespace zadazi {

namespace {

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

}  // namespace

std::vector<std::string> CheckConfig(HatchConfig& config, const ConfigReport& report,
                                     const host::PathRules& rules, std::string_view currentDir) {
  std::vector<std::string> problems = report.problems;
  if (!report.sawAddress || config.address.empty()) {
    problems.push_back("No ADDRESS in " + std::string(kConfigFileName));
    if (!report.sawAddress) NameLookAlikes(problems, report, "ADDRESS");
  } else if (config.address.wasCut()) {
    problems.push_back("ADDRESS " + QuotedText(report.addressAsWritten) + " in " + std::string(kConfigFileName) +
                       " is too long (" + IntToStr(static_cast<int>(decltype(config.address)::kMax)) +
                       " characters at most)");
  } else if (const auto parsed = ParseFidoAddress(config.address.view())) {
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
    Refuse(console, {"Error: Couldn't find area " + QuotedText(areaTag) + " in cfg", KnownAreasText(config)});
  }
  const AreaEntry& area = config.areas[number];
  if (area.uplinkAddress.size() > kMaxUplinkAddress) {
    Refuse(console, "Uplink address " + QuotedText(area.uplinkAddress) + " of area " + area.tag.str() +
           " is too long (" + IntToStr(static_cast<int>(kMaxUplinkAddress)) + " characters at most)");
  }
  const std::optional<FidoAddress> uplink = ParseFidoAddress(area.uplinkAddress);
  if (!uplink) {
    Refuse(console, "Uplink address " + QuotedText(area.uplinkAddress) + " of area " + area.tag.str() +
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

}  // namespace zadazi
