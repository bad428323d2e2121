// What only tests use of the platform layer: operations the program does not need, and
// switches that make the host act as another one would. The program never includes this.
#pragma once

#include <string>
#include <vector>

#include "host/file_system.h"

namespace zadazi::host {

// Creates a new file for writing; never replaces one (kFileExists when the name is taken).
[[nodiscard]] OpenResult CreateNewFile(const std::string& path);

// A second name for an existing file, never replacing: kFileExists when `to` is taken,
// kNotSameDevice when the two cannot share the file (other file system, no hard links).
[[nodiscard]] ErrorNumber HardLinkNoReplace(const std::string& from, const std::string& to);

struct [[nodiscard]] NamesResult {
  std::vector<std::string> names;  // without "." and ".."
  ErrorNumber error = kOk;
};
// The names in a directory, read in one pass.
[[nodiscard]] NamesResult ListNames(const std::string& dir);

// Makes HardLinkNoReplace act as between two file systems, so that the copy can be tested on one.
void RefuseHardLinksForTesting(bool refuse);
// Makes CreateUnnamedFile use hidden temporary names, as where the file system has no unnamed
// files.
void UseTempNamesForTesting(bool use);

}  // namespace zadazi::host
