// What both fuzz targets share: a quiet console and a check that stops at a broken promise.
// Each target includes this once.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zadazi::fuzz {

// The stages print to standard output; millions of runs would only slow the fuzzer.
inline void SilenceConsole() {
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
}

// A failed promise is a crash to the fuzzer, which keeps the input that caused it.
inline void Expect(bool holds, const char* broken) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", broken);
  std::abort();
}

}  // namespace zadazi::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zadazi::fuzz::SilenceConsole();
  return 0;
}
