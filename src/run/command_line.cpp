// The command line: area tag, file path, optional -k; and the usage screen.
#include <algorithm>

#include "host/code_page.h"
#include "host/file_system.h"
#include "host/paths.h"
#include "run/run.h"

namespace zadazi {

namespace {

// A character that code page 866 lacks was lost on the way in: the text would name another
// file, or none, so the run stops before anything is read or written.
void RefuseLostCharacters(Console& console, const host::PathRules& rules, std::string_view what,
                          std::string_view text) {
  if (!rules.marksLostCharacters || text.find(host::kLostCharacter) == std::string_view::npos) return;
  std::string shown(text);
  std::replace(shown.begin(), shown.end(), host::kLostCharacter, '?');
  Refuse(console, std::string(what) + " " + Quoted(shown) + " has characters code page 866 cannot hold");
}

}  // namespace

void ShowUsage(Console& console) {
  PrintLine(console, "Use:");
  PrintLine(console, "    ZADAZI.EXE area path [-k]");
  PrintLine(console, "               area - \xA0p\xA5\xA0\xE2\xA0\xA3;");
  PrintLine(console, "               path - \xA8\xAC\xEF \xE4\xA0\xA9\xAB\xA0 (\xAC\xAE\xA6\xAD\xAE \xAF\xAE\xAB\xAD\xAE\xA5);");
  PrintLine(console, "               -k   - \xE3\xA4\xA0\xAB\xEF\xE2\xEC \xE4\xA0\xA9\xAB \xAF\xAE\xE1\xAB\xA5 \xAF\xAE\xE1\xEB\xAB\xAA\xA8;");
  PrintLine(console, "");
  EndRun(0);
}

namespace {

// The tag goes into the TIC file and is matched against the configuration's tags, both code
// page 866; a longer tag than the TIC file's field would be hatched into another area.
std::string AreaTagOf(Console& console, std::string_view given) {
  const host::Cp866Text tag = host::UserTextToCp866(given, console.state.coding);
  if (tag.recoding == host::Recoding::unmappable) {
    Refuse(console,
           "Area tag " + QuotedText(BlankControlBytes(tag.text)) + " holds a character that code page 866 lacks");
  }
  const std::string upper = UpperCaseCp866(BlankControlBytes(tag.text));
  if (upper.size() > decltype(HatchCommand::areaTag)::kMax) {
    Refuse(console, "Area tag too long (20 characters at most): " + QuotedText(upper));
  }
  return upper;
}

// A line end or tab in a name would carry into the TIC file's File line and the subject.
void CheckPathBytes(Console& console, std::string_view path) {
  if (HasControlBytes(path)) Refuse(console, "File path holds a control character: " + Quoted(path));
}

// A device or literal path would go into the subjects as it is, and no mailer takes one.
void RefuseDevicePath(Console& console, const host::PathRules& rules, std::string_view path) {
  if (host::HasDevicePrefix(rules, path)) {
    Refuse(console, "File path " + Quoted(path) +
           " starts with \\\\?\\ or \\\\.\\, which a mailer can't use; give it with its drive letter");
  }
}

}  // namespace

HatchCommand ParseCommandLine(Console& console, std::span<const std::string> args, const host::PathRules& rules,
                              std::string_view currentDir) {
  if (args.size() < 2 || args.size() > 3) ShowUsage(console);
  HatchCommand command;
  for (const std::string& arg : args) RefuseLostCharacters(console, rules, "Argument", arg);
  RefuseLostCharacters(console, rules, "Current directory", currentDir);
  command.areaTag = AreaTagOf(console, args[0]);
  CheckPathBytes(console, args[1]);
  RefuseDevicePath(console, rules, args[1]);
  const host::PathParts asGiven = host::SplitPath(rules, args[1]);
  if (host::IsDeviceName(rules, asGiven.base + asGiven.ext)) {
    Refuse(console, Quoted(host::NormalizeCase(rules, asGiven.base + asGiven.ext)) +
           " is a device of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension), not a"
           " file: rename the file to hatch it");
  }
  // The name the file system finds, which the mailer sends: no short alias, no dot it ignores.
  const std::string named =
      host::WithoutIgnoredDots(rules, host::LongNameOfFile(rules, args[1], currentDir, kMaxPath));
  RefuseLostCharacters(console, rules, "File path", named);
  const std::string given = host::NormalizeCase(rules, named);
  const host::PathParts givenParts = host::SplitPath(rules, given);
  const std::string name = givenParts.base + givenParts.ext;
  // A bare name stands for the (possibly cut) name in the current directory; any other
  // relative path is joined to it, because the mailer that sends the file runs elsewhere.
  const std::string path = host::NormalizeCase(
      rules, host::MakeAbsolute(rules, givenParts.dir.empty() ? name : given, currentDir));
  if (name.empty()) Refuse(console, "No file name in " + Quoted(args[1]));
  if (!host::IsAbsolute(rules, currentDir) && !host::IsAbsolute(rules, given)) {
    Refuse(console, "The current directory can't be found; give the file's full path: " + Quoted(args[1]));
  }
  if (!host::IsAbsolute(rules, path)) {
    Refuse(console, "Can't make a full path of " + Quoted(args[1]) + "; give it in full");
  }
  CheckPathBytes(console, path);
  if (path.size() > kMaxPath) Refuse(console, "File path too long (70 characters at most): " + Quoted(path));
  if (host::LeadsThroughProcessNames(path)) {
    Refuse(console, Quoted(path) + " leads through /dev/stdin, /dev/fd or /proc, which name another file in every "
           "program: the mailer could not send it; give the file's own path");
  }
  const host::PathParts parts = host::SplitPath(rules, path);
  command.filePath = path;
  command.fileName = parts.base + parts.ext;
  command.killAfterSend = args.size() == 3 && UpperCaseText(args[2]) == "-K";
  return command;
}

}  // namespace zadazi
