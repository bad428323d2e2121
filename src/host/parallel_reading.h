// What a thread reading one part of a file while the run reads another asks of the system.
#pragma once

#include <cstdint>
#include <span>

#include "host/file_system.h"

namespace zadazi::host {

// Reads at offset, waiting for the disk where it must, and leaves the position ReadSome reads
// from where it is: 0 bytes at the end of the file. Windows reads nothing (0 bytes), as a read
// at an offset there moves that position.
[[nodiscard]] ReadResult ReadAtOffset(File file, std::uint64_t offset, std::span<char> buffer);
// Whether the file's disk delivers a file read in two places at once at least as fast as one
// stream: a disk that does not seek (solid state), or one the system reads so far ahead on
// that a seek between the two places is rare. False where the system cannot tell (a file
// system on no block device; Windows, which reads nothing at an offset).
[[nodiscard]] bool TwoPlacesReadWell(File file);

// Whether the system holds the page of the byte at offset in memory, asked without reading it:
// a read that must not wait still starts reading a page in. False where the system cannot tell
// (Windows) and where the file cannot be asked.
[[nodiscard]] bool ByteInMemory(File file, std::uint64_t offset);

}  // namespace zadazi::host
