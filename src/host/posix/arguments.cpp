// Program arguments on POSIX hosts: the bytes as given.
#include <string>
#include <vector>

#include "host/code_page.h"

namespace zadazi::host {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace zadazi::host
