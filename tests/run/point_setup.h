// A fresh point setup for one run: configuration, netmail and outbound directories, a file.
#pragma once

#include <string>

#include "run_harness.h"

namespace zadazi::testing {

inline constexpr const char* kStandardConfig =
    "; Zadazi test point\n"
    "ADDRESS = 2:123/45.6\n"
    "SYSOP = Point Operator\n"
    "NETMAIL = netmail\n"
    "OUTBOUND = outbound\n"
    "FECHO = myfiles,secret,2:123/45,Boss Node\n";

// 3000 bytes of every value, the file the golden files describe.
inline std::string TestArchive() {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

struct PointSetup {
  TempTree tree;
  std::filesystem::path netmail = tree.path() / "netmail";
  std::filesystem::path outbound = tree.path() / "outbound";
  std::filesystem::path files = tree.path() / "files";
  std::filesystem::path archive = files / "arc.zip";

  explicit PointSetup(const std::string& config = kStandardConfig) {
    std::filesystem::create_directory(netmail);
    std::filesystem::create_directory(outbound);
    std::filesystem::create_directory(files);
    WriteBytes(tree.path() / "zadazi.cfg", config);
    WriteBytes(archive, TestArchive());
  }

  RunResult Hatch(const std::vector<std::string>& args, const RunOptions& options = {}) const {
    return RunZadazi(tree.path(), args, options);
  }
};

// The output without the banner's two lines, which must name Zadazi; empty when they are missing.
inline std::string AfterBanner(const std::string& output) {
  const std::size_t first = output.find('\n');
  if (first == std::string::npos || output.substr(0, first).find("Zadazi") == std::string::npos) return "";
  const std::size_t second = output.find('\n', first + 1);
  return second == std::string::npos ? "" : output.substr(second + 1);
}

}  // namespace zadazi::testing
