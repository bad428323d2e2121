// The description the command line names: its own text, a file's lines, or the FILE_ID.DIZ
// inside the archive hatched; each line checked as a typed one is.
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "host/code_page.h"
#include "run/run.h"

namespace zadazi {

namespace {

// Turns the text source parsed from -d or -l into checked description lines in code page 866. Both
// entry points return early when no source was given; otherwise ReadSource fetches the bytes from
// a file or from the hatched archive, TextLines splits them, and CheckedDescriptionLine converts
// and measures each line that is used. Text typed on the command line skips the reading and
// splitting and goes straight to the check. Unusable input ends the run through Refuse, and
// HatchFile calls both before it computes the CRC.
constexpr std::string_view kDizName = "FILE_ID.DIZ";

// A text file says its code set by its bytes, whatever the locale: valid UTF-8 is converted,
// anything else (a FILE_ID.DIZ of this network, in code page 866) is taken as it is.
constexpr host::TextCoding kFileCoding = host::TextCoding::utf8;

std::string DizPlace(const HatchCommand& command) { return std::string(kDizName) + " in " + Quoted(command.filePath.str()); }

// The FILE_ID.DIZ of the file hatched; whatever keeps it from being read refuses the run.
std::string DizBytes(Console& console, const HatchCommand& command) {
  const std::string& path = command.filePath.str();
  const DizText diz = ReadFileIdDiz(path);
  // Each refusing case relies on Refuse not returning, so none falls into the next; only
  // noArchiveSupport leaves the switch, for the refusal after it.
  switch (diz.problem) {
    case DizProblem::none:
      return diz.bytes;
    case DizProblem::unreadable:
      Refuse(console, "Error reading " + Quoted(path) + ": " + WhyNotReadable(path, diz.error));
    case DizProblem::notArchive:
      Refuse(console, Quoted(path) + " is not an archive, so it holds no " + std::string(kDizName) + " (" +
                          diz.detail + ")");
    case DizProblem::damaged:
      Guard(console, diz.error, "ReadFileIdDiz", path);
      Refuse(console, "The archive " + Quoted(path) + " can't be read: " + diz.detail);
    case DizProblem::missing:
      Refuse(console, "The archive " + Quoted(path) + " holds no " + std::string(kDizName));
    case DizProblem::tooLarge:
      Refuse(console, "The " + DizPlace(command) + " is larger than 64 KiB");
    case DizProblem::noArchiveSupport:
      break;
  }
  Refuse(console, "Can't read inside archives (" + diz.detail + "); give the description as text or @PATH");
}

struct SourceText {
  std::vector<std::string> lines;
  std::string place;  // where line numbers point: FILE_ID.DIZ in "PATH", or "PATH"
};

// Callers have already dealt with a source of nowhere, and of commandLine, so whatever is not the
// archive is read as a file. With whole false, a file cut at the read limit is accepted, because
// the caller uses only its first line; an oversized FILE_ID.DIZ is refused either way.
SourceText ReadSource(Console& console, const HatchCommand& command, const TextSource& source, bool whole) {
  if (source.from == TextFrom::archive) return {TextLines(DizBytes(console, command)), DizPlace(command)};
  const TextFileBytes file = ReadTextFile(console, source.value, "the description file");
  if (whole && !file.whole) {
    Refuse(console, "The long description file " + Quoted(source.value) +
                        " is larger than 64 KiB: more than 50 lines of 80 bytes");
  }
  return {TextLines(file.bytes), Quoted(source.value)};
}

std::string LineName(std::size_t number, const std::string& place) {
  return "Line " + std::to_string(number) + " of " + place;
}

}  // namespace

std::string LongerThanTicLine(std::string_view what) {
  return std::string(what) + " is longer than the 80 bytes of a TIC file's line; it is never cut";
}

std::vector<std::string> TextLines(std::string_view text) {
  // Ctrl-Z ends the text as in DOS files; without one, find gives npos and the whole text stays.
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string> lines;
  // A final line end adds no empty line, but blank lines in between count: "a\r\n\r\nb\n" gives
  // "a", "" and "b". Empty text gives no lines at all.
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // CR LF is one line end, while a lone CR or LF is also one; compare stops at the end of the
    // text, so a final CR is no overrun.
    const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text.remove_prefix(next);
  }
  return lines;
}

Description CheckedDescriptionLine(Console& console, std::string_view bytes, host::TextCoding coding,
                                   std::string_view what) {
  const host::TypedText text = host::TypedTextToCp866(bytes, coding, host::kMaxInputLine);
  if (text.lacking != 0) {
    const std::string before = BlankControlBytes(text.text.substr(0, text.lackingAt));
    Refuse(console, std::string(what) + " holds a character code page 866 lacks: " +
                        host::CodePointName(text.lacking) + ", " +
                        (before.empty() ? std::string("at its start") : "after " + QuotedText(before)));
  }
  // The length is measured after conversion: 80 Cyrillic letters take 160 bytes in UTF-8 but 80
  // here, and pass.
  if (text.text.size() > kMaxDescription) Refuse(console, LongerThanTicLine(what));
  return Description(BlankControlBytes(text.text));
}

std::optional<Description> GivenDescription(Console& console, const HatchCommand& command) {
  const TextSource& source = command.description;
  // No value makes HatchFile ask at the console; an empty text given with -d is still a value, so
  // nothing is asked.
  if (source.from == TextFrom::nowhere) return std::nullopt;
  Description line;
  if (source.from == TextFrom::commandLine) {
    line = CheckedDescriptionLine(console, source.value, console.state.coding, "The description");
  } else {
    const SourceText text = ReadSource(console, command, source, false);
    // Guards front() below. A file that starts with a blank line passes and gives an empty
    // description.
    if (text.lines.empty()) Refuse(console, "No description: " + text.place + " holds no line");
    line = CheckedDescriptionLine(console, text.lines.front(), kFileCoding, LineName(1, text.place));
  }
  PrintLine(console, std::string(kStep) + "Description: " + line.str());
  return line;
}

std::vector<Description> GivenLongDescription(Console& console, const HatchCommand& command) {
  const TextSource& source = command.longDescription;
  if (source.from == TextFrom::nowhere) return {};
  const SourceText text = ReadSource(console, command, source, true);
  if (text.lines.empty()) Refuse(console, "No long description: " + text.place + " holds no line");
  // Blank lines count towards the limit too, and the count is checked before any line is
  // converted.
  if (text.lines.size() > kMaxLongDescriptionLines) {
    Refuse(console, "The long description in " + text.place + " has " + std::to_string(text.lines.size()) +
                        " lines, more than the 50 a TIC file takes");
  }
  std::vector<Description> lines;
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    lines.push_back(CheckedDescriptionLine(console, text.lines[i], kFileCoding, LineName(i + 1, text.place)));
  }
  PrintLine(console, std::string(kStep) + "Long description: " + std::to_string(lines.size()) +
                         (lines.size() == 1 ? " line from " : " lines from ") + text.place);
  return lines;
}

}  // namespace zadazi
