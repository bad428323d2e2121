// The CRC-32 of the file to hatch: the table, the byte step, the block routine and its text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/frame.h"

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
// Eight upper-case hexadecimal digits, most significant first.
std::string HexLong(std::uint32_t v);
// Computes the CRC of the file at filePath into crcText; an unreadable file ends the run with 1.
// Also notes the file's identity, size and time in hashedIdentity, before reading it.
void FileCrc32(HatchJob& job);
// After a copy into the outbound directory: refuses the run when the copy at filePath does
// not have the CRC that the TIC file carries.
void CheckCopiedCrc(const HatchJob& job);

}  // namespace zadazi
