// The words that explain why a directory of zadazi.cfg can't be used, for the modules that find it so.
#include "config/config.h"

#include <string>

#include "frame/frame.h"
#include "host/paths.h"

namespace zadazi {

std::string DirectoryProblem(std::string_view key, const std::string& dir, host::ErrorNumber listError,
                             const host::PathRules& rules) {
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
