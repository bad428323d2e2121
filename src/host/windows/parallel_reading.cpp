// Reading a part of a file from a second thread, on Windows: a read at an offset moves the
// handle's position, which the run's own reading goes on from, so nothing is read here; and the
// system cannot be asked what its cache holds.
#include "host/parallel_reading.h"

namespace zadazi::host {

ReadResult ReadAtOffset(File file, std::uint64_t, std::span<char>) {
  if (file.handle == -1 || file.handle == 0) return {0, kFileNotOpen};
  return {0, kOk};
}

bool TwoPlacesReadWell(File) { return false; }

bool ByteInMemory(File, std::uint64_t) { return false; }

}  // namespace zadazi::host
