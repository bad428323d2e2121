// The CRC-32 itself (the reflected polynomial 0xEDB88320, as the TIC file's CRC line gives it):
// pure functions over bytes, with the combine of parts hashed apart. No I/O, no console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zadazi {

// The running value after every byte of the block, in order: the running value goes in and
// comes out uninverted (start at 0xFFFFFFFF, invert at the end). The build picks the fastest
// routine the host has.
[[nodiscard]] std::uint32_t UpdateCrc32Block(std::string_view bytes, std::uint32_t crc);
// Which routine UpdateCrc32Block is, for benchmarks and build logs.
[[nodiscard]] std::string_view Crc32BlockRoutineName();
// The portable routine, eight bytes a step: the fallback, and the reference the fast one is
// tested against.
[[nodiscard]] std::uint32_t UpdateCrc32BlockReference(std::string_view bytes, std::uint32_t crc);
// The running value after the bytes A and then B, from the value after A and the value of B
// alone started at 0: what lets two threads hash two parts of one file.
[[nodiscard]] std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t secondFromZero, std::uint64_t secondSize);

// The value from 0 of bytes given from their end backwards, a block at a time: each block goes
// before those given so far. Blocks of one size cost one multiplication each.
class BackwardCrc32 {
 public:
  void Prepend(std::string_view block);
  [[nodiscard]] std::uint32_t fromZero() const { return crc_; }

 private:
  std::uint32_t crc_ = 0;
  std::uint32_t shift_ = 0x80000000u;  // x^(8 n) for the n bytes given so far
  std::uint64_t lastSize_ = 0;
  std::uint32_t lastShift_ = 0x80000000u;  // x^(8 lastSize_)
};

// Eight upper-case hexadecimal digits, most significant first.
[[nodiscard]] std::string HexLong(std::uint32_t v);

}  // namespace zadazi
