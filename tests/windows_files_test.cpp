// The move into the outbound on Windows where no second name can be given (FAT, some shares):
// the copy keeps bytes and time but not the read-only attribute, and a read-only source stays.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "crc/crc.h"
#include "files/files.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

class WindowsCopyTest : public CopyTest {
 protected:
  void TearDown() override {
    std::filesystem::permissions(dir_ + "arc.zip", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    CopyTest::TearDown();
  }
};

TEST_F(WindowsCopyTest, TheCopyStaysDeletableForTheMailerAndAReadOnlySourceStays) {
  const std::string bytes = std::string(3 * 1024 * 1024 + 5, 'b') + "end";
  Put("arc.zip", bytes);
  const auto modified = std::filesystem::last_write_time(dir_ + "arc.zip") - std::chrono::hours(1000);
  std::filesystem::last_write_time(dir_ + "arc.zip", modified);
  std::filesystem::permissions(dir_ + "arc.zip", std::filesystem::perms::owner_read);  // the read-only attribute
  std::string shown;
  EXPECT_EQ(EndCodeOf([&](Console& console) {
              Move(console);
              EraseMovedSource(console, plan_, job_);
            }, &shown), -1) << shown;
  EXPECT_EQ(plan_.dest, dir_ + "out\\arc.zip");
  EXPECT_EQ(Get("out/arc.zip"), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(dir_ + "out/arc.zip"), modified);
  // Read-only files cannot be deleted on Windows: the mailer must be able to delete the copy
  // once sent, and the source that cannot go is reported and kept.
  EXPECT_NE(std::filesystem::status(dir_ + "out/arc.zip").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  EXPECT_NE(shown.find(" - Can't delete \"arc.zip\""), std::string::npos) << shown;
  EXPECT_EQ(Get("arc.zip"), bytes);
}

}  // namespace
}  // namespace zadazi
