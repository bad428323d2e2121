// The command line: area tag, file path, the options; and the usage screen.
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
  PrintLine(console, "    " + std::string(ProgramCommand(rules)) + " area path [-k] [-n] [-d text|@path|@DIZ] [-l @path|@DIZ] [-r mask]");
  PrintLine(console, "               area - \xA0p\xA5\xA0\xE2\xA0\xA3;");
  PrintLine(console, "               path - \xA8\xAC\xEF \xE4\xA0\xA9\xAB\xA0 (\xAC\xAE\xA6\xAD\xAE \xAF\xAE\xAB\xAD\xAE\xA5);");
  PrintLine(console, "               -k   - \xE3\xA4\xA0\xAB\xEF\xE2\xEC \xE4\xA0\xA9\xAB \xAF\xAE\xE1\xAB\xA5 \xAF\xAE\xE1\xEB\xAB\xAA\xA8;");
  PrintLine(console, "               -n   - \xAF\xE0\xAE\xA1\xAD\xEB\xA9 \xAF\xE0\xAE\xA3\xAE\xAD: \xAF\xE0\xAE\xA2\xA5\xE0\xA8\xE2\xEC \xA2\xE1\xF1, \xAD\xA8\xE7\xA5\xA3\xAE \xAD\xA5 \xAF\xA8\xE1\xA0\xE2\xEC;");
  PrintLine(console, "               -d   - \xAE\xAF\xA8\xE1\xA0\xAD\xA8\xA5: \xE2\xA5\xAA\xE1\xE2, @\xE4\xA0\xA9\xAB (\xAF\xA5\xE0\xA2\xA0\xEF \xE1\xE2\xE0\xAE\xAA\xA0) \xA8\xAB\xA8 @DIZ;");
  PrintLine(console, "               -l   - \xA4\xAB\xA8\xAD\xAD\xAE\xA5 \xAE\xAF\xA8\xE1\xA0\xAD\xA8\xA5: @\xE4\xA0\xA9\xAB \xA8\xAB\xA8 @DIZ (\xA4\xAE 50 \xE1\xE2\xE0\xAE\xAA);");
  PrintLine(console, "               -r   - \xA7\xA0\xAC\xA5\xAD\xEF\xA5\xE2 \xE4\xA0\xA9\xAB\xEB \xAF\xAE \xA8\xAC\xA5\xAD\xA8 \xA8\xAB\xA8 \xAC\xA0\xE1\xAA\xA5 (NODELIST.*);");
  PrintLine(console, "");
  EndRun(exitCode == 0 ? RunEnd{} : Refusal("The command line names no file to hatch"));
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

// ---- The arguments' order ------------------------------------------------------------------
// The area and the file come first; options follow them, each at most once, in any case. An
// argument the run does not know is refused: a script must never take a hatch it did not ask
// for (a dry run, say) for the one it asked for.

enum class Option { kill, dryRun, description, longDescription, replaces };

struct OptionName {
  std::string_view name;  // upper-cased
  Option option;
  bool takesValue;        // the next argument is its value, whatever it looks like
};

constexpr OptionName kOptions[] = {{"-K", Option::kill, false},
                                   {"-N", Option::dryRun, false},
                                   {"-D", Option::description, true},
                                   {"-L", Option::longDescription, true},
                                   {"-R", Option::replaces, true}};
constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kOptionList = "the options are -k, -n, -d TEXT, -d @PATH, -d @DIZ, -l @PATH, -l @DIZ "
                                         "and -r MASK";

const OptionName* OptionOf(std::string_view arg) {
  const std::string upper = UpperCaseText(arg);
  for (const OptionName& known : kOptions) {
    if (upper == known.name) return &known;
  }
  return nullptr;
}

// What the arguments say, before any of them is checked as a tag or a path.
struct GivenArguments {
  std::string areaTag;
  std::string filePath;
  bool killAfterSend = false;
  bool dryRun = false;
  std::optional<std::string> description, longDescription, replaces;
};

// "@DIZ" names the FILE_ID.DIZ inside the file hatched, "@PATH" a file; anything else is text.
TextSource SourceOf(std::string_view value) {
  if (!value.starts_with('@')) return {TextFrom::commandLine, std::string(value)};
  if (UpperCaseText(value) == "@DIZ") return {TextFrom::archive, {}};
  return {TextFrom::file, std::string(value.substr(1))};
}

void TakeFlag(Console& console, bool& flag, std::string_view arg) {
  if (flag) Refuse(console, QuotedText(arg) + " is given twice");
  flag = true;
}

void TakeValue(Console& console, std::optional<std::string>& value, std::string_view arg, std::string_view given) {
  if (value) Refuse(console, QuotedText(arg) + " is given twice");
  value = given;
}

void TakeOption(Console& console, GivenArguments& given, const OptionName& option, std::string_view arg,
                std::string_view value) {
  switch (option.option) {
    case Option::kill:
      return TakeFlag(console, given.killAfterSend, arg);
    case Option::dryRun:
      return TakeFlag(console, given.dryRun, arg);
    case Option::description:
      return TakeValue(console, given.description, arg, value);
    case Option::longDescription:
      return TakeValue(console, given.longDescription, arg, value);
    case Option::replaces:
      return TakeValue(console, given.replaces, arg, value);
  }
}

[[noreturn]] void RefuseMissingValue(Console& console, std::string_view arg) {
  const std::string upper = UpperCaseText(arg);
  const std::string_view what = upper == "-D" ? " TEXT, @PATH or @DIZ" : upper == "-L" ? " @PATH or @DIZ" : " MASK";
  Refuse(console, QuotedText(arg) + " needs its value: " + std::string(arg) + std::string(what));
}

// An argument after the file that is no option of this program: one that looks like an option
// ("/" starts them only where paths have drive letters), or a second file, as from a shell's
// pattern that matched several.
[[noreturn]] void RefuseExtra(Console& console, std::string_view arg, const host::PathRules& rules) {
  if (arg.starts_with('-') || (rules.style == host::PathStyle::dos && arg.starts_with('/'))) {
    Refuse(console, "Unknown option " + Quoted(arg) + "; " + std::string(kOptionList));
  }
  Refuse(console, "One file per run: " + Quoted(arg) + " follows the file; " + std::string(kOptionList));
}

GivenArguments ArgumentsOf(Console& console, std::span<const std::string> args, const host::PathRules& rules) {
  if (args.empty()) ShowUsage(console, rules, 0);
  GivenArguments given;
  std::size_t positional = 0;
  bool optionsEnded = false;
  // By index: an option with a value takes the argument after it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == kEndOfOptions) {
      optionsEnded = true;  // what follows is the area and the file, however they look
      continue;
    }
    const OptionName* option = optionsEnded ? nullptr : OptionOf(arg);
    if (option && positional < 2) {
      Refuse(console, QuotedText(arg) + " goes last, after the area and the file: " +
                          std::string(ProgramCommand(rules)) + " area path " + arg);
    }
    if (option) {
      if (option->takesValue && i + 1 == args.size()) RefuseMissingValue(console, arg);
      TakeOption(console, given, *option, arg, option->takesValue ? std::string_view(args[++i]) : std::string_view());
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

// -r: a name or DOS wildcard, in the same directory as the file; a path or a blank would make
// the uplink's processor look elsewhere, or read two masks.
std::string ReplacesMaskOf(Console& console, const host::PathRules& rules, const std::string& mask) {
  const bool dos = rules.style == host::PathStyle::dos;
  if (mask.empty()) Refuse(console, "-r needs a file name or mask: -r NODELIST.*");
  if (HasControlBytes(mask)) Refuse(console, "The mask of -r holds a control character: " + Quoted(mask));
  if (mask.find_first_of(dos ? "/\\:" : "/") != std::string::npos) {
    Refuse(console, "The mask of -r is a file name without a path: " + Quoted(mask));
  }
  if (mask.find(' ') != std::string::npos) Refuse(console, "The mask of -r holds a blank: " + Quoted(mask));
  if (mask.size() > decltype(HatchCommand::replaces)::kMax) {
    Refuse(console, "The mask of -r is too long (70 characters at most): " + Quoted(mask));
  }
  return mask;
}

// -l takes a file's lines, never its own text: a one-line text is a description (-d).
TextSource LongDescriptionOf(Console& console, const std::string& value) {
  const TextSource source = SourceOf(value);
  if (source.from == TextFrom::commandLine) {
    Refuse(console, "-l takes @PATH or @DIZ, the file whose lines are the long description: " + QuotedText(value));
  }
  if (source.from == TextFrom::file && source.value.empty()) Refuse(console, "-l @ needs the file's path: -l @PATH");
  return source;
}

TextSource DescriptionOf(Console& console, const std::string& value) {
  const TextSource source = SourceOf(value);
  if (source.from == TextFrom::file && source.value.empty()) Refuse(console, "-d @ needs the file's path: -d @PATH");
  return source;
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
  const host::PathParts asGiven = host::SplitPath(rules, filePath);
  if (host::IsDeviceName(rules, asGiven.base + asGiven.ext)) {
    Refuse(console, Quoted(host::NormalizeCase(rules, asGiven.base + asGiven.ext)) +
           " is a device of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with any extension), not a"
           " file: rename the file to hatch it");
  }
  // The name the file system finds, which the mailer sends: no short alias, no dot it ignores.
  const std::string named =
      host::WithoutIgnoredDots(rules, host::LongNameOfFile(rules, filePath, currentDir, kMaxPath));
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
  // A path whose "." or ".." the DOS rules resolved may name a directory: no file is left.
  if (parts.base.empty() && parts.ext.empty()) Refuse(console, "No file name in " + Quoted(filePath));
  command.filePath = path;
  if (parts.base.size() + parts.ext.size() > decltype(command.fileName)::kMax) {
    Refuse(console, "File name too long (70 characters at most): " + Quoted(parts.base + parts.ext));
  }
  command.fileName = parts.base + parts.ext;
  command.killAfterSend = arguments.killAfterSend;
  command.dryRun = arguments.dryRun;
  if (arguments.description) command.description = DescriptionOf(console, *arguments.description);
  if (arguments.longDescription) command.longDescription = LongDescriptionOf(console, *arguments.longDescription);
  if (arguments.replaces) command.replaces = ReplacesMaskOf(console, rules, *arguments.replaces);
  return command;
}

}  // namespace zadazi
