// What only tests use of the platform layer: operations the program does not need, and the
// replacing of the system calls it makes. The program never includes this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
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

// ---- The system calls, replaced ---------------------------------------------------------------
// The file system code makes its system calls through a table of the host's. A test replaces
// an entry by the call's own name ("link", "open"; on Windows "CreateHardLinkW") to make the
// host act as it would where the system refuses that call, say between two file systems.
using AnySystemCall = void (*)();
// Puts `replacement` in the entry of that name, until RestoreSystemCalls. It must have the
// entry's type: false, and nothing replaced, for another type or an unknown name.
[[nodiscard]] bool ReplaceSystemCall(std::string_view name, const std::type_info& type, AnySystemCall replacement);
template <typename Function>
[[nodiscard]] bool ReplaceSystemCall(std::string_view name, Function* replacement) {
  return ReplaceSystemCall(name, typeid(Function), reinterpret_cast<AnySystemCall>(replacement));
}
// The system's own call of that name, for a replacement that passes calls on; nullptr for an
// unknown name or another type.
[[nodiscard]] AnySystemCall SystemsOwnCall(std::string_view name, const std::type_info& type);
template <typename Function>
[[nodiscard]] Function* SystemsOwnCall(std::string_view name) {
  return reinterpret_cast<Function*>(SystemsOwnCall(name, typeid(Function)));
}
// From now on counts the calls made through the table, and makes the n-th of them fail as the
// system fails a call with an input/output error (n from 1; 0: none fails). A close so failed
// still lets go of its file, as the system's does.
void FailNthSystemCall(std::uint64_t n);
// The calls counted since FailNthSystemCall.
[[nodiscard]] std::uint64_t SystemCallsCounted();
// Puts the system's own calls back in every entry, and stops counting.
void RestoreSystemCalls();

}  // namespace zadazi::host
