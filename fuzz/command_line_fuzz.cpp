// Fuzzes the command line under every path rule set: nothing may crash, and a command line
// that passes gives a full path and a tag that fit, without control bytes.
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

void ExpectSoundJob(const HatchJob& job, const host::PathRules& rules) {
  fuzz::Expect(!job.areaTag.wasCut() && !HasControlBytes(job.areaTag.view()), "an area tag that was cut");
  fuzz::Expect(!job.filePath.wasCut() && job.filePath.size() <= kMaxPath, "a file path that was cut");
  fuzz::Expect(host::IsAbsolute(rules, job.filePath.view()), "a file path that is not absolute");
  fuzz::Expect(!HasControlBytes(job.filePath.view()), "a control byte in the file path");
  fuzz::Expect(!job.fileName.empty(), "no file name");
  // Names are cut only under the DOS rules.
  fuzz::Expect(rules.maxBase != 0 || job.filePath.view().ends_with(job.fileName.view()),
               "a file name that is not the path's");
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
  while (!rest.empty() && args.size() < 5) {
    const std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  HatchJob job;
  std::string shown;
  Console console{&shown};
  try {
    job = ParseCommandLine(console, args, *setting.rules, setting.currentDir);
  } catch (const RunEnd& end) {
    fuzz::Expect(end.code == 0 || end.code == 1, "an unexpected exit code");
    return 0;
  }
  ExpectSoundJob(job, *setting.rules);
  return 0;
}
