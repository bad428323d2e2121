// Shared libraries loaded while the program runs, for what only some runs need: the library's
// start-up cost then falls on those runs alone. Built where a module uses it (POSIX hosts).
#pragma once

#include <string>

namespace zadazi::host {

struct Library {
  void* handle = nullptr;  // nullptr: not loaded
  std::string problem;     // why it could not be loaded
};

// Loads the library of that file name (a soname such as "libarchive.so.13"), once per process:
// a second call returns the first one's result.
const Library& LoadSharedLibrary(const std::string& name);
// The address of a function of the loaded library, or nullptr.
void* SharedLibraryFunction(const Library& library, const char* name);

}  // namespace zadazi::host
