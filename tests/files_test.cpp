// File services: CRC-32, numbered names and publishing files whole under a free name.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "files/files.h"

namespace zadazi {
namespace {

// The CRC worked out bit by bit, independent of the table.
std::uint32_t BitwiseCrc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    // One step per bit, lowest first: the register moves right, and the polynomial is mixed in
    // only when the bit that fell out was 1. The mask is 0u - 1u = 0xFFFFFFFF then, and 0
    // otherwise.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Catches the run's end so that its code can be checked; the console lines go to `shown`.
template <typename F>
int EndCodeOf(F&& stage, std::string* shown = nullptr) {
  testing::internal::CaptureStdout();
  // -1 stays when the stage returns without throwing RunEnd, so a run that did not end fails a
  // check for 1, 103 or a positive code.
  int code = -1;
  try {
    stage();
  } catch (const RunEnd& end) {
    code = end.code;
  }
  // Read after the try block, so that capturing ends both when the stage returns and when it
  // throws RunEnd; a second capture could not start while this one is open.
  const std::string output = testing::internal::GetCapturedStdout();
  if (shown != nullptr) *shown = output;
  return code;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the chosen name in place of the X's.
    char pattern[] = "/tmp/zadazi-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The final slash lets Put, Get and the tests append a file name directly.
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Put(const std::string& name, std::string_view content) const {
    // The unnamed stream is closed at the end of this statement, so the content is written out
    // before the code under test opens the file. A file already there is replaced, which lets the
    // loops below reuse file.zip.
    std::ofstream(dir_ + name, std::ios::binary) << content;
  }
  // A file that cannot be opened reads as empty, so only a comparison with non-empty content also
  // shows that the file exists.
  std::string Get(const std::string& name) const {
    std::ifstream in(dir_ + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  int TempFilesLeft() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with(".zadazi-")) ++count;
    }
    return count;
  }

  std::string dir_;  // with its final "/"
};

// ---- CRC-32 ---------------------------------------------------------------------------------

TEST(Crc32Test, TableMatchesThePolynomial) {
  const auto& table = Crc32Table();
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Entry i is i taken through eight bit steps, so all 256 entries are checked against the
    // polynomial and not just the three above.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    EXPECT_EQ(table[i], c) << "entry " << i;
  }
}

TEST(Crc32Test, CheckValueAndHexText) {
  std::uint32_t crc = 0xFFFFFFFFu;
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
  const std::size_t sizes[] = {block - 1, block, block + 1, 3 * block};
  for (std::size_t size : sizes) {
    std::string content(size, '\0');
    std::uint32_t state = static_cast<std::uint32_t>(size);
    for (char& c : content) {
      // The sequence starts from the size, so each run of the test sees the same bytes, and a
      // lost, repeated or swapped block would change the CRC.
      state = state * 1103515245u + 12345u;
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

// ---- Free names -----------------------------------------------------------------------------

TEST(NumberedNameTest, TicNamesArePaddedToEightAndMessagesAreNot) {
  EXPECT_EQ(NumberedName(NameKind::tic, 1), "ZV120001.tic");
  EXPECT_EQ(NumberedName(NameKind::tic, 10), "ZV120010.tic");
  EXPECT_EQ(NumberedName(NameKind::tic, 9999), "ZV129999.tic");
  // Four digits after "ZV12" make eight characters; a five-digit number lengthens the name instead
  // of being cut.
  EXPECT_EQ(NumberedName(NameKind::tic, 10000), "ZV1210000.tic");
  EXPECT_EQ(NumberedName(NameKind::message, 1), "1.msg");
  EXPECT_EQ(NumberedName(NameKind::message, 17), "17.msg");
}

using FindFreeNameTest = TempDirTest;

TEST_F(FindFreeNameTest, FirstFreeNumberFromTheStart) {
  FreeName free = FindFreeName(NameKind::message, dir_, 1);
  EXPECT_EQ(free.number, 1);
  EXPECT_EQ(free.name, "1.msg");

  Put("1.msg", "x");
  Put("3.msg", "x");
  free = FindFreeName(NameKind::message, dir_, 1);
  EXPECT_EQ(free.number, 2);
  EXPECT_EQ(free.name, "2.msg");
  // The search starts at 3 and does not go back to the free 2.
  free = FindFreeName(NameKind::message, dir_, 3);
  EXPECT_EQ(free.number, 4);
  EXPECT_EQ(free.name, "4.msg");

  // A directory occupies a name as well as a file does.
  std::filesystem::create_directory(dir_ + "ZV120001.tic");
  free = FindFreeName(NameKind::tic, dir_, 1);
  EXPECT_EQ(free.name, "ZV120002.tic");
}

TEST_F(FindFreeNameTest, GivesUpAfter65000) {
  Put("65000.msg", "x");
  std::string shown;
  const int code = EndCodeOf([&] { FindFreeName(NameKind::message, dir_, 65000); }, &shown);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(shown, " - No free name for a message in " + dir_ + "\n = Exiting.\n");
  // Each kind has its own names: 65000.msg does not occupy ZV1265000.tic, and 65000 itself is
  // still allowed.
  EXPECT_EQ(FindFreeName(NameKind::tic, dir_, 65000).name, "ZV1265000.tic");
}

TEST_F(FindFreeNameTest, MissingDirectoryEndsTheRunWith103) {
  // A directory that cannot be searched is told apart from one without a free name, which ends
  // with 1.
  EXPECT_EQ(EndCodeOf([&] { FindFreeName(NameKind::message, dir_ + "missing/", 1); }), 103);
}

// ---- Publishing -----------------------------------------------------------------------------

using PublishTest = TempDirTest;

TEST_F(PublishTest, WritesUnderTheCandidateName) {
  const FreeName used = PublishNumbered(NameKind::message, dir_, "message bytes\r\n", {1, "1.msg"}, "WriteMessage");
  EXPECT_EQ(used.number, 1);
  EXPECT_EQ(used.name, "1.msg");
  EXPECT_EQ(Get("1.msg"), "message bytes\r\n");
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(PublishTest, TakenNameMovesOnWithoutTouchingTheOtherFile) {
  // Another run took the name after it was found free, and the next one as well.
  Put("ZV120001.tic", "other run 1");
  Put("ZV120002.tic", "other run 2");
  // The candidate 1 is only a starting point: it and 2 are taken, so the content ends up under 3
  // and the returned number and name say so.
  const FreeName used = PublishNumbered(NameKind::tic, dir_, "tic bytes", {1, "ZV120001.tic"}, "WriteTic");
  EXPECT_EQ(used.number, 3);
  EXPECT_EQ(used.name, "ZV120003.tic");
  EXPECT_EQ(Get("ZV120001.tic"), "other run 1");
  EXPECT_EQ(Get("ZV120002.tic"), "other run 2");
  EXPECT_EQ(Get("ZV120003.tic"), "tic bytes");
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(PublishTest, MissingDirectoryEndsTheRun) {
  const int code =
      EndCodeOf([&] { PublishNumbered(NameKind::message, dir_ + "missing/", "x", {1, "1.msg"}, "WriteMessage"); });
  // Any positive code will do, but -1, for a stage that returned, will not.
  EXPECT_GT(code, 0);
}

}  // namespace
}  // namespace zadazi
