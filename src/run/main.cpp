// The program entry.
#include <string>
#include <vector>

#include "host/host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  zadazi::host::OpenConsole();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zadazi::RunHatch(args);
}
