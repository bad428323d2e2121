// Program arguments on Windows hosts: argv comes in the ANSI code page, so the arguments are
// taken from the wide command line and converted to code page 866.
#include "host/code_page.h"
#include "host/windows/windows_io.h"  // windows.h, which shellapi.h needs first

#include <shellapi.h>

namespace zadazi::host {

std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(windows::Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace zadazi::host
