// The CRC-32 itself: the portable routine, the combine and the text of a value.
#include "crc/crc32.h"

#include <array>

namespace zadazi {

namespace {

// A polynomial of the reflected order times x, modulo the CRC's polynomial 0xEDB88320.
constexpr std::uint32_t TimesX(std::uint32_t c) { return (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1; }

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = TimesX(c);
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = MakeCrc32Table();
static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[255] == 0x2D02EF8Du);

// Tables for eight bytes a step: entry n of table k is the CRC of byte n followed by k zero
// bytes. Large files are hashed about four times faster than a byte a step.
using SlicingTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr SlicingTables MakeSlicingTables() {
  SlicingTables tables{};
  tables[0] = kCrc32Table;
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = (previous >> 8) ^ kCrc32Table[previous & 0xFFu];
    }
  }
  return tables;
}

constexpr SlicingTables kSlicingTables = MakeSlicingTables();

std::uint32_t ByteAt(const char* bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

std::uint32_t UpdateCrc32(std::uint32_t b, std::uint32_t crc) { return kCrc32Table[(crc ^ b) & 0xFFu] ^ (crc >> 8); }

// Product of two polynomials modulo the CRC's, in the table's reflected order: bit 31 holds the
// coefficient of x^0.
std::uint32_t MultiplyModulo(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t term = 0x80000000u; term != 0; term >>= 1) {
    if ((a & term) != 0) product ^= b;
    b = TimesX(b);
  }
  return product;
}

// x^(8 n) modulo the CRC's polynomial: what n zero bytes multiply the running value by.
std::uint32_t ShiftOfBytes(std::uint64_t n) {
  std::uint32_t shift = 0x80000000u;  // x^0
  for (std::uint32_t power = 0x00800000u; n != 0; n >>= 1) {  // x^8, x^16, x^32, ...
    if ((n & 1) != 0) shift = MultiplyModulo(shift, power);
    power = MultiplyModulo(power, power);
  }
  return shift;
}

}  // namespace

std::uint32_t CombineCrc32(std::uint32_t first, std::uint32_t secondFromZero, std::uint64_t secondSize) {
  // The running value is linear in what went in: after A and B it is the value after A shifted
  // over B's bytes, plus B's value from 0.
  return MultiplyModulo(first, ShiftOfBytes(secondSize)) ^ secondFromZero;
}

void BackwardCrc32::Prepend(std::string_view block) {
  crc_ ^= MultiplyModulo(UpdateCrc32Block(block, 0), shift_);
  if (block.size() != lastSize_) {
    lastSize_ = block.size();
    lastShift_ = ShiftOfBytes(lastSize_);
  }
  shift_ = MultiplyModulo(shift_, lastShift_);
}

std::uint32_t UpdateCrc32BlockReference(std::string_view bytes, std::uint32_t crc) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  const SlicingTables& t = kSlicingTables;
  for (; left >= 8; p += 8, left -= 8) {
    const std::uint32_t low = crc ^ (ByteAt(p, 0) | ByteAt(p, 1) << 8 | ByteAt(p, 2) << 16 | ByteAt(p, 3) << 24);
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
          t[3][ByteAt(p, 4)] ^ t[2][ByteAt(p, 5)] ^ t[1][ByteAt(p, 6)] ^ t[0][ByteAt(p, 7)];
  }
  for (std::size_t i = 0; i < left; ++i) crc = UpdateCrc32(ByteAt(p, i), crc);
  return crc;
}

std::string HexLong(std::uint32_t v) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) text[static_cast<std::size_t>(i)] = kDigits[v & 0xFu];
  return text;
}

}  // namespace zadazi
