// This host follows the POSIX path rules.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/paths.h"

namespace zadazi::host {

PathRules HostPathRules() { return kPosixRules; }

// POSIX names have no aliases.
std::string LongPathName(const std::string& path) { return path; }

std::string CurrentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  // The directory was removed or cannot be named: "." still resolves relative paths.
  return ".";
}

}  // namespace zadazi::host
