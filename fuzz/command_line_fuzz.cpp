// Fuzzes the command line under every path rule set: nothing may crash, and a command line
// that passes gives a full path, a tag and a Replaces mask that fit, without control bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/paths.h"
#include "run/run.h"

namespace zadazi {
namespace {

struct Setting {
  const host::PathRules* rules;
  std::string_view currentDir;
};

// Known, root and unknown current directories under the POSIX rules, the Windows build's
// and the short DOS names.
constexpr Setting kSettings[] = {
    {&host::kPosixRules, "/home/point"}, {&host::kPosixRules, "/"},     {&host::kPosixRules, "."},
    {&host::kDosRules, "C:\\POINT"},     {&host::kDosRules, "C:\\"},     {&host::kDosRules, "."},
    {&host::kWindowsRules, "C:\\POINT"}, {&host::kWindowsRules, "C:\\"}, {&host::kWindowsRules, "."},
};

void ExpectSoundCommand(const HatchCommand& command, const host::PathRules& rules) {
  fuzz::Expect(!command.areaTag.wasCut() && !HasControlBytes(command.areaTag.view()), "an area tag that was cut");
  fuzz::Expect(!command.filePath.wasCut() && command.filePath.size() <= kMaxSourcePath, "a file path that was cut");
  fuzz::Expect(!command.fileName.wasCut(), "a file name that was cut");
  fuzz::Expect(host::IsAbsolute(rules, command.filePath.view()), "a file path that is not absolute");
  fuzz::Expect(!HasControlBytes(command.filePath.view()), "a control byte in the file path");
  fuzz::Expect(!command.fileName.empty(), "no file name");
  // Names are cut only under the DOS rules.
  fuzz::Expect(rules.maxBase != 0 || command.filePath.view().ends_with(command.fileName.view()),
               "a file name that is not the path's");
  const std::string_view mask = command.replaces.view();
  fuzz::Expect(!command.replaces.wasCut() && mask.find_first_of(" /") == std::string_view::npos &&
                   !HasControlBytes(mask),
               "a Replaces mask that was cut, or holds a path, a blank or a control byte");
  fuzz::Expect(command.longDescription.from != TextFrom::commandLine, "a long description given as text");
}

}  // namespace
}  // namespace zadazi

// The first byte chooses the setting; the rest holds the arguments, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zadazi;
  if (size == 0) return 0;
  const Setting& setting = kSettings[data[0] % std::size(kSettings)];
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty() && args.size() < 10) {
    const std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  HatchCommand command;
  std::string shown;
  Console console{&shown};
  try {
    command = ParseCommandLine(console, args, *setting.rules, setting.currentDir);
  } catch (const RunEnd& end) {
    fuzz::Expect(end.code == 0 || end.code == 1, "an unexpected exit code");
    return 0;
  }
  ExpectSoundCommand(command, *setting.rules);
  return 0;
}
