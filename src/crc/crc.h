// The CRC-32 of the file to hatch: the table, the byte step, the block routine and its text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "host/file_system.h"

namespace zadazi {

// The table of the reflected polynomial 0xEDB88320.
const std::array<std::uint32_t, 256>& Crc32Table();
std::uint32_t UpdateCrc32(std::uint8_t b, std::uint32_t crc);
// The same as UpdateCrc32 for every byte of the block, in order: the running value goes in
// and comes out uninverted. The build picks the fastest routine the host has.
std::uint32_t UpdateCrc32Block(std::string_view bytes, std::uint32_t crc);
// Which routine UpdateCrc32Block is, for benchmarks and build logs.
std::string_view Crc32BlockRoutineName();
// The portable routine, eight bytes a step: the fallback, and the reference the fast one is
// tested against.
std::uint32_t UpdateCrc32BlockReference(std::string_view bytes, std::uint32_t crc);
// The running value after the bytes A and then B, from the value after A and the value of B
// alone started at 0: what lets two threads hash two parts of one file.
std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t secondFromZero, std::uint64_t secondSize);
// Eight upper-case hexadecimal digits, most significant first.
std::string HexLong(std::uint32_t v);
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
