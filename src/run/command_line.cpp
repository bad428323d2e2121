// The command line: area tag, file path, optional -k; and the usage screen.
#include <algorithm>
#include <optional>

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

// The name the program is started by where it runs.
std::string_view ProgramCommand(const host::PathRules& rules) {
  return rules.style == host::PathStyle::dos ? "ZADAZI.EXE" : "zadazi";
}

}  // namespace

void ShowUsage(Console& console, const host::PathRules& rules, int exitCode) {
  PrintLine(console, "Use:");
  PrintLine(console, "    " + std::string(ProgramCommand(rules)) + " area path [-k]");
  PrintLine(console, "               area - \xA0p\xA5\xA0\xE2\xA0\xA3;");
  PrintLine(console, "               path - \xA8\xAC\xEF \xE4\xA0\xA9\xAB\xA0 (\xAC\xAE\xA6\xAD\xAE \xAF\xAE\xAB\xAD\xAE\xA5);");
  PrintLine(console, "               -k   - \xE3\xA4\xA0\xAB\xEF\xE2\xEC \xE4\xA0\xA9\xAB \xAF\xAE\xE1\xAB\xA5 \xAF\xAE\xE1\xEB\xAB\xAA\xA8;");
  PrintLine(console, "");
  EndRun(exitCode);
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
  const std::string upper = UpperCaseText(BlankControlBytes(tag.text));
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

// ---- The arguments' order ------------------------------------------------------------------
// The area and the file come first; options follow them, each at most once, in any case. An
// argument the run does not know is refused: a script must never take a hatch it did not ask
// for (a dry run, say) for the one it asked for.

enum class Option { kill };

struct OptionName {
  std::string_view name;  // upper-cased
  Option option;
};

constexpr OptionName kOptions[] = {{"-K", Option::kill}};

std::optional<Option> OptionOf(std::string_view arg) {
  const std::string upper = UpperCaseText(arg);
  for (const OptionName& known : kOptions) {
    if (upper == known.name) return known.option;
  }
  return std::nullopt;
}

// What the arguments say, before any of them is checked as a tag or a path.
struct GivenArguments {
  std::string areaTag;
  std::string filePath;
  bool killAfterSend = false;
};

void TakeOption(Console& console, GivenArguments& given, Option option, std::string_view arg) {
  switch (option) {
    case Option::kill:
      if (given.killAfterSend) Refuse(console, QuotedText(arg) + " is given twice");
      given.killAfterSend = true;
      break;
  }
}

// An argument after the file that is no option of this program: one that looks like an option
// ("/" starts them only where paths have drive letters), or a second file, as from a shell's
// pattern that matched several.
[[noreturn]] void RefuseExtra(Console& console, std::string_view arg, const host::PathRules& rules) {
  if (arg.starts_with('-') || (rules.style == host::PathStyle::dos && arg.starts_with('/'))) {
    Refuse(console, "Unknown option " + Quoted(arg) + "; only -k may follow the area and the file");
  }
  Refuse(console, "One file per run: " + Quoted(arg) + " follows the file; only -k may follow the area and the file");
}

GivenArguments ArgumentsOf(Console& console, std::span<const std::string> args, const host::PathRules& rules) {
  if (args.empty()) ShowUsage(console, rules, 0);
  GivenArguments given;
  std::size_t positional = 0;
  // By index: an option with a value would take the argument after it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::optional<Option> option = OptionOf(arg);
    if (option && positional < 2) {
      Refuse(console, QuotedText(arg) + " goes last, after the area and the file: " +
                          std::string(ProgramCommand(rules)) + " area path " + arg);
    }
    if (option) {
      TakeOption(console, given, *option, arg);
    } else if (positional == 0) {
      given.areaTag = arg;
      ++positional;
    } else if (positional == 1) {
      given.filePath = arg;
      ++positional;
    } else {
      RefuseExtra(console, arg, rules);
    }
  }
  if (positional < 2) ShowUsage(console, rules, 1);
  return given;
}

}  // namespace

HatchCommand ParseCommandLine(Console& console, std::span<const std::string> args, const host::PathRules& rules,
                              std::string_view currentDir) {
  for (const std::string& arg : args) RefuseLostCharacters(console, rules, "Argument", arg);
  const GivenArguments arguments = ArgumentsOf(console, args, rules);
  HatchCommand command;
  RefuseLostCharacters(console, rules, "Current directory", currentDir);
  command.areaTag = AreaTagOf(console, arguments.areaTag);
  const std::string& filePath = arguments.filePath;
  CheckPathBytes(console, filePath);
  RefuseDevicePath(console, rules, filePath);
  // The name the file system finds, which the mailer sends: no short alias, no dot it ignores.
  const std::string named = host::WithoutIgnoredDots(rules, host::LongPathName(filePath));
  RefuseLostCharacters(console, rules, "File path", named);
  const std::string given = host::NormalizeCase(rules, named);
  const host::PathParts givenParts = host::SplitPath(rules, given);
  const std::string name = givenParts.base + givenParts.ext;
  // A bare name stands for the (possibly cut) name in the current directory; any other
  // relative path is joined to it, because the mailer that sends the file runs elsewhere.
  const std::string path = host::NormalizeCase(
      rules, host::MakeAbsolute(rules, givenParts.dir.empty() ? name : given, currentDir));
  if (name.empty()) Refuse(console, "No file name in " + Quoted(filePath));
  if (!host::IsAbsolute(rules, currentDir) && !host::IsAbsolute(rules, given)) {
    Refuse(console, "The current directory can't be found; give the file's full path: " + Quoted(filePath));
  }
  if (!host::IsAbsolute(rules, path)) {
    Refuse(console, "Can't make a full path of " + Quoted(filePath) + "; give it in full");
  }
  CheckPathBytes(console, path);
  // The subjects' limit is checked once it is known which path the file-attach message names.
  if (path.size() > kMaxSourcePath) Refuse(console, "File path too long (255 characters at most): " + Quoted(path));
  if (host::LeadsThroughProcessNames(path)) {
    Refuse(console, Quoted(path) + " leads through /dev/stdin, /dev/fd or /proc, which name another file in every "
           "program: the mailer could not send it; give the file's own path");
  }
  const host::PathParts parts = host::SplitPath(rules, path);
  command.filePath = path;
  command.fileName = parts.base + parts.ext;
  if (command.fileName.wasCut()) {
    Refuse(console, "File name too long (70 characters at most): " + Quoted(parts.base + parts.ext));
  }
  command.killAfterSend = arguments.killAfterSend;
  return command;
}

}  // namespace zadazi
