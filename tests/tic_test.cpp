// The TIC file's text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tic/tic.h"

namespace zadazi {
namespace {

// Checks the whole text that TicText builds for one hatch. SetUp fills a job and a configuration
// with the same values before each test, a test then changes what it is about, and Expected spells
// out the ten CR LF lines to compare with.
class TicTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job_.areaTag = "MYFILES";
    job_.fileName = "ARC.ZIP";
    job_.description = "Point software update";
    job_.crcText = "CBF43926";
    job_.password = "SECRET";
    job_.uplinkName = "Uplink Sysop";
    job_.uplinkAddress = "2:5020/1";
    config_->address = "2:5020/1.7";
  }

  // The address stands in three lines, Origin, From and Seenby, and comes from the configuration;
  // the job's uplinkAddress goes into the To line.
  std::string Expected(const std::string& address, const std::string& desc) const {
    return "AREA MYFILES\r\n"
           "Origin " + address + "\r\n"
           "From " + address + "\r\n"
           "To Uplink Sysop, 2:5020/1\r\n"
           "File ARC.ZIP\r\n"
           "Desc " + desc + "\r\n"
           "Crc CBF43926\r\n"
           "Created by Zadazi " + std::string(kProgramVersion) + "\r\n"
           "Seenby " + address + "\r\n"
           "Pw SECRET\r\n";
  }

  HatchJob job_;
  std::unique_ptr<HatchConfig> config_ = std::make_unique<HatchConfig>();
};

TEST_F(TicTextTest, TenLinesInOrder) {
  EXPECT_EQ(TicText(job_, *config_), Expected("2:5020/1.7", "Point software update"));
}

TEST_F(TicTextTest, EmptyDescriptionAndTrailingBlanksOfTheAddress) {
  job_.description = "";
  config_->address = "2:5020/1.7  ";
  EXPECT_EQ(TicText(job_, *config_), Expected("2:5020/1.7  ", ""));
}

}  // namespace
}  // namespace zadazi
