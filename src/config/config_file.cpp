// Reads the file zadazi.cfg: its bytes, within the size a configuration ever has, and the code set
// its text is in; then its settings, read and checked.
#include "config/config.h"

#include <optional>
#include <string>
#include <utility>

#include "config/config_lines.h"
#include "frame/frame.h"
#include "host/code_page.h"
#include "host/file_system.h"
#include "host/interrupts.h"
#include "host/owned_file.h"
#include "host/paths.h"

namespace zadazi {

namespace {


[[noreturn]] void RefuseUnopened(Console& console, const std::string& path, host::ErrorNumber error,
                                 std::string_view currentDir) {
  const host::PathKind kind = host::KindOfPath(path);
  if (kind == host::PathKind::missing || kind == host::PathKind::missingDirectory) {
    Refuse(console, "No configuration file! Looked for " + std::string(kConfigFileName) +
                        " in the current directory, " + Quoted(currentDir));
  }
  Refuse(console, "Can't read " + std::string(kConfigFileName) + " " + Quoted(path) + ": " +
                      WhyNotReadable(path, error));
}

// The file's bytes, read only when it is no larger than a configuration ever is: a file of
// line ends or a device would otherwise take the memory and the time.
std::string ReadConfigBytes(Console& console, host::OwnedFile& file, const std::string& path) {
  const host::SizeResult size = host::FileSize(file.get());
  Guard(console, size.error, "ReadConfig", path);
  std::string bytes;
  std::vector<char> block(64 * 1024);
  while (size.size <= kMaxConfigBytes && bytes.size() <= kMaxConfigBytes) {
    const host::ReadResult read = host::ReadSome(file.get(), block);
    CheckInterrupt();
    Guard(console, read.error, "ReadConfig", path);
    if (read.count == 0) break;
    bytes.append(block.data(), read.count);
  }
  Guard(console, file.Close(), "ReadConfig", path);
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


void ReadConfig(Console& console, HatchConfig& config, const host::PathRules& rules, std::string_view currentDir) {
  PrintLine(console, std::string(kStep) + "Reading CFG...");
  const std::string path = host::MakeAbsolute(rules, kConfigFileName, currentDir);
  host::OpenResult opened = host::OpenForReading(path);
  if (opened.error != host::kOk) RefuseUnopened(console, path, opened.error, currentDir);
  host::OwnedFile file(opened.file);
  std::string bytes = ReadConfigBytes(console, file, path);
  ConfigCoding coding = CodingOfConfig(bytes, console.state.coding, host::ConfigTellsItsCoding());
  if (host::ConfigTellsItsCoding() && coding.text == host::TextCoding::cp866) TakeAnsiText(console, bytes, coding);
  const ConfigReport report = ParseConfigText(bytes, config, coding);
  for (const std::string& line : report.lines) PrintLine(console, line);
  PrintLine(console, std::string(kStep) + "Reading CFG complete.");
  const std::vector<std::string> problems = CheckConfig(config, report, rules, currentDir);
  if (!problems.empty()) Refuse(console, problems);
}

}  // namespace zadazi
