// The CRC-32: the table, the check value, the hexadecimal text and the file's CRC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "crc/crc.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

// The CRC worked out bit by bit, independent of the table.
std::uint32_t BitwiseCrc32(std::string_view bytes) {
  // Starting from all ones makes leading zero bytes count; from 0 they would leave the register at
  // 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : bytes) {
    // Without the cast a signed char from 0x80 up would be sign-extended and flip the upper 24
    // bits as well.
    crc ^= static_cast<std::uint8_t>(byte);
    // 0u - (crc & 1u) is all ones when the bit shifted out is 1 and 0 otherwise, so the polynomial
    // is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(Crc32Test, TableMatchesThePolynomial) {
  const auto& table = Crc32Table();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    EXPECT_EQ(table[i], c) << "entry " << i;
  }
}

TEST(Crc32Test, CheckValueAndHexText) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // UpdateCrc32 works on the raw register: the caller presets it to all ones and inverts it at the
  // end.
  for (char c : std::string_view("123456789")) crc = UpdateCrc32(static_cast<std::uint8_t>(c), crc);
  EXPECT_EQ(~crc, 0xCBF43926u);

  EXPECT_EQ(HexLong(0), "00000000");
  EXPECT_EQ(HexLong(26), "0000001A");
  EXPECT_EQ(HexLong(0xCBF43926u), "CBF43926");
  EXPECT_EQ(HexLong(0xFFFFFFFFu), "FFFFFFFF");
}

using FileCrc32Test = TempDirTest;

TEST_F(FileCrc32Test, KnownContents) {
  struct Case {
    std::string_view content;
    std::string_view crc;
  };
  // With no bytes the all-ones start is just inverted, which gives 0.
  const Case cases[] = {{"", "00000000"}, {"123456789", "CBF43926"}};
  for (const Case& c : cases) {
    Put("file.zip", c.content);
    HatchJob job;
    job.filePath = dir_ + "file.zip";
    testing::internal::CaptureStdout();
    FileCrc32(job);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(job.crcText, c.crc) << c.content;
  }
}

TEST_F(FileCrc32Test, SizesAroundTheReadBlock) {
  const std::size_t block = 64 * 1024;
  // 65535, 65536, 65537 and 196608 bytes end just before, on and just after a 64 KiB boundary, and
  // on a later one.
  const std::size_t sizes[] = {block - 1, block, block + 1, 3 * block};
  for (std::size_t size : sizes) {
    std::string content(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(size);
    for (char& c : content) {
      state = state * 1103515245u + 12345u;
      // The top byte is used because the low bits of such a generator repeat after few steps.
      c = static_cast<char>(state >> 24);
    }
    Put("file.zip", content);
    HatchJob job;
    job.filePath = dir_ + "file.zip";
    testing::internal::CaptureStdout();
    FileCrc32(job);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(job.crcText, HexLong(BitwiseCrc32(content))) << size << " bytes";
  }
}

TEST_F(FileCrc32Test, MissingFileEndsTheRunWithOne) {
  HatchJob job;
  job.filePath = dir_ + "missing.zip";
  EXPECT_EQ(EndCodeOf([&] { FileCrc32(job); }), 1);
}

}  // namespace
}  // namespace zadazi
