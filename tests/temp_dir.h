// Temporary directories for the tests, under $TMPDIR like every other tool's (else /tmp).
#pragma once

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zadazi {

// The directory that holds temporary directories, without a final "/".
inline std::string TestTempRoot() {
  const char* set = std::getenv("TMPDIR");
  std::string root = set != nullptr && *set != '\0' ? set : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Creates a fresh directory TestTempRoot()/PREFIX-XXXXXX and returns its path.
inline std::string MakeTestTempDir(std::string_view prefix) {
  std::string pattern = TestTempRoot() + "/" + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + TestTempRoot());
  return pattern;
}

}  // namespace zadazi
