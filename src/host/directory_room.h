// The room a directory leaves for new files, asked before any is written.
#pragma once

#include <cstdint>
#include <string>

#include "host/errors.h"

namespace zadazi::host {

// The room left for new files in a directory, and the size of the blocks a file takes there.
// known is false where the file system does not tell; nothing may be judged by it then.
struct [[nodiscard]] SpaceResult {
  std::uint64_t freeBytes = 0;
  std::uint64_t blockSize = 0;
  bool known = false;
};
[[nodiscard]] SpaceResult FreeSpace(const std::string& dir);
// kOk when the system tells beforehand that this process may create files in dir; otherwise the
// error number creating one would give (a read-only file system, no permission). Where the
// system cannot tell without creating a file, kOk.
[[nodiscard]] ErrorNumber MayCreateFilesIn(const std::string& dir);

}  // namespace zadazi::host
