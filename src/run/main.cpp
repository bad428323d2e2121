// The program entry.
#include "host/host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  zadazi::host::OpenConsole();
  return zadazi::RunHatch(zadazi::host::ProgramArguments(argc, argv));
}
