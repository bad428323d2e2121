// The CRC step of a hatch: the file to hatch hashed, with its console lines and the ends of the
// run it may come to. The CRC-32 itself is in crc32.h, the reading of the file in file_hash.h.
#pragma once

#include <string>

#include "crc/crc32.h"
#include "frame/frame.h"
#include "host/file_system.h"

namespace zadazi {

// The file as it was hashed.
struct HashedFile {
  std::string crcText;          // 8 upper-case hexadecimal digits
  host::FileIdentity identity;  // noted before the first byte was read
};

// Computes the CRC of the file at path, reported on the console; an unreadable file ends the
// run with 1. With copyTo open, every byte read is also written there, so that a copy into the
// outbound directory costs no second read and holds exactly the bytes hashed; a failed write
// ends the run as a failed copy.
HashedFile FileCrc32(Console& console, const std::string& path, host::File copyTo = {});
// Ends the run as the CRC does for a file that cannot be opened for reading.
[[noreturn]] void RefuseUnreadable(Console& console, const std::string& path, host::ErrorNumber openError);

}  // namespace zadazi
