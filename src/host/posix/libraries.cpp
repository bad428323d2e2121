// Shared libraries on POSIX hosts.
#include <dlfcn.h>

#include <map>

#include "host/libraries.h"

namespace zadazi::host {

// Each name is tried once: a failure is kept too, with its problem text. The reference stays
// valid, since map entries don't move and none is erased.
const Library& LoadSharedLibrary(const std::string& name) {
  static std::map<std::string, Library> loaded;
  auto found = loaded.find(name);
  if (found != loaded.end()) return found->second;
  Library library;
  // With RTLD_NOW an unresolved function fails here, not at its first call.
  library.handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    const char* why = ::dlerror();
    library.problem = why != nullptr ? why : name + " can't be loaded";
  }
  return loaded.emplace(name, library).first->second;
}

void* SharedLibraryFunction(const Library& library, const char* name) {
  // Where RTLD_DEFAULT is null, as in glibc, dlsym would search the whole program for a null
  // handle.
  return library.handle == nullptr ? nullptr : ::dlsym(library.handle, name);
}

}  // namespace zadazi::host
