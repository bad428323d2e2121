// Temporary directories for the tests, under $TMPDIR like every other tool's (else /tmp), or
// the system's temporary directory on Windows.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zadazi {

// The directory that holds temporary directories, without a final separator.
inline std::string TestTempRoot() {
  std::string root = std::filesystem::temp_directory_path().string();
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  return root;
}

// Creates a fresh directory TestTempRoot()/PREFIX-XXXXXX (six random letters and digits) and
// returns its path; the name is taken only when this call made the directory. The name's length
// is fixed, so that a path built in it fits the path limits every time or never.
inline std::string MakeTestTempDir(std::string_view prefix) {
  constexpr std::string_view kCharacters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + "-";
    for (int i = 0; i < 6; ++i) name += kCharacters[seed() % kCharacters.size()];
    const std::filesystem::path dir = std::filesystem::path(TestTempRoot()) / name;
    if (std::filesystem::create_directory(dir)) return dir.string();
  }
  throw std::runtime_error("no fresh temporary directory in " + TestTempRoot());
}

}  // namespace zadazi
