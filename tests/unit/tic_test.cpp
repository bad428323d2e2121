// The TIC file's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "tic/tic.h"

namespace zadazi {
namespace {

class TicTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    command_.areaTag = "MYFILES";
    command_.fileName = "ARC.ZIP";
    area_.entry.password = "SECRET";
    area_.entry.uplinkName = "Uplink Sysop";
    area_.entry.uplinkAddress = "2:5020/1";
    config_->address = "2:5020/1.7";
  }

  // The lines in their order, Replaces and LDesc where given.
  std::string Expected(const std::string& address, const std::string& desc, const std::string& replaces = "",
                       const std::vector<std::string>& longLines = {}) const {
    std::string text = "AREA MYFILES\r\n"
                       "Origin " + address + "\r\n"
                       "From " + address + "\r\n"
                       "To Uplink Sysop, 2:5020/1\r\n"
                       "File ARC.ZIP\r\n";
    if (!replaces.empty()) text += "Replaces " + replaces + "\r\n";
    text += "Desc " + desc + "\r\n";
    for (const std::string& line : longLines) text += "LDesc " + line + "\r\n";
    return text + "Size 3000\r\n"
                  "Crc CBF43926\r\n"
                  "Created by Zadazi " + std::string(kProgramVersion) + "\r\n"
                  "Path " + address + " 1798150194 Thu Dec 24 22:09:54 2026 UTC\r\n"
                  "Seenby " + address + "\r\n"
                  "Pw SECRET\r\n";
  }

  static FileDescription Described(std::string_view line, const std::vector<std::string>& longLines = {}) {
    FileDescription description{Description(line), {}};
    for (const std::string& longLine : longLines) description.longLines.emplace_back(longLine);
    return description;
  }

  // Local time an hour ahead of UTC: the Path line is UTC from the same reading.
  const host::ClockReading now_{2026, 12, 24, 23, 9, 54, 1798150194};
  HatchCommand command_;
  HatchArea area_;
  const HashedFile hashed_{"CBF43926", {.size = 3000}};
  std::unique_ptr<HatchConfig> config_ = std::make_unique<HatchConfig>();
};

TEST_F(TicTextTest, LinesInOrder) {
  EXPECT_EQ(TicText(command_, *config_, area_, hashed_, Described("Point software update"), now_),
            Expected("2:5020/1.7", "Point software update"));
}

TEST_F(TicTextTest, EmptyDescriptionAndTrailingBlanksOfTheAddress) {
  config_->address = "2:5020/1.7  ";
  EXPECT_EQ(TicText(command_, *config_, area_, hashed_, Described(""), now_), Expected("2:5020/1.7  ", ""));
}

// Replaces follows File; the LDesc lines follow Desc in their order, an empty one kept.
TEST_F(TicTextTest, ReplacesAndLongDescriptionInTheirPlaces) {
  const std::vector<std::string> longLines = {"Nodelist of zone 2", "", "day 003, weekly"};
  struct Case {
    std::string replaces;
    std::vector<std::string> longLines;
  };
  const Case cases[] = {{"NODELIST.*", {}}, {"", longLines}, {"arc.zip", longLines}};
  for (const Case& c : cases) {
    command_.replaces = c.replaces;
    EXPECT_EQ(TicText(command_, *config_, area_, hashed_, Described("Weekly", c.longLines), now_),
              Expected("2:5020/1.7", "Weekly", c.replaces, c.longLines))
        << c.replaces;
  }
}

TEST(UtcTimeTextTest, AsctimeFormInUtc) {
  struct Case {
    std::int64_t unixTime;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "Thu Jan  1 00:00:00 1970"},           // one-digit day padded with a blank
      {852627903, "Tue Jan  7 09:05:03 1997"},   // one-digit hour
      {1798150194, "Thu Dec 24 22:09:54 2026"},  // two-digit day and hour
      {946684799, "Fri Dec 31 23:59:59 1999"},   // the turn of a year and a century
      {946684800, "Sat Jan  1 00:00:00 2000"},
      {951825600, "Tue Feb 29 12:00:00 2000"},   // 2000 has a leap day
      {4102444799, "Thu Dec 31 23:59:59 2099"},
      {4102444800, "Fri Jan  1 00:00:00 2100"},
      {4107542400, "Mon Mar  1 00:00:00 2100"},  // 2100 has none
  };
  for (const Case& c : cases) EXPECT_EQ(UtcTimeText(c.unixTime), c.text) << c.unixTime;
}

}  // namespace
}  // namespace zadazi
