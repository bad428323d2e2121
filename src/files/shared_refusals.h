// What the files of this module share: a numbered name, and the refusals when no name is free or
// the file to hatch changed.
#pragma once

#include <string>

#include "files/files.h"

namespace zadazi {

FreeName NamedNumber(NameKind kind, int number);
[[noreturn]] void NoFreeName(Console& console, NameKind kind, const std::string& dir);
[[noreturn]] void RefuseChanged(Console& console, const std::string& path);

}  // namespace zadazi
