// The move into the outbound on Windows: where no second name can be given (FAT, some shares)
// the copy keeps bytes and time but not the read-only attribute, and a read-only source stays;
// on one volume the file gets a second name, and a read-only one is made writable.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "crc/crc.h"
#include "files/files.h"
#include "host/testing.h"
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
              EraseMovedSource(console, plan_, command_);
            }, &shown), -1) << shown;
  EXPECT_EQ(plan_.dest, dir_ + "o\\arc.zip");
  EXPECT_EQ(Get("o/arc.zip"), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(dir_ + "o/arc.zip"), modified);
  // Read-only files cannot be deleted on Windows: the mailer must be able to delete the copy
  // once sent, and the source that cannot go is reported and kept.
  EXPECT_NE(std::filesystem::status(dir_ + "o/arc.zip").permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);
  EXPECT_NE(shown.find(" - Can't delete \"arc.zip\""), std::string::npos) << shown;
  EXPECT_EQ(Get("arc.zip"), bytes);
}

// The move by a second name, on one volume.
class LinkTest : public CopyTest {
 protected:
  void SetUp() override {
    CopyTest::SetUp();
    refused_.reset();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir_ + "arc.zip", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
    CopyTest::TearDown();
  }
  // Hashes the file, runs `between`, and gives the file its second name in the outbound.
  void LinkMove(Console& console, const std::function<void()>& between) {
    const HashedFile hashed = StartAndHash(console);
    EXPECT_EQ(plan_.kind, MoveKind::linked);
    between();
    FinishMove(console, plan_, publication_, hashed.identity, command_);
    PublishMoved(console, hashed);
  }
};

// A file changed after its CRC was taken is not sent, and its second name goes again. (A file
// reached by another drive letter of the outbound's volume: tests/windows/windows_run_test.py.)
TEST_F(LinkTest, AFileChangedAfterItsCrcIsRefused) {
  Put("arc.zip", "the bytes");
  std::string shown;
  EXPECT_EQ(EndCodeOf([&](Console& console) { LinkMove(console, [&] { Put("arc.zip", "other bytes"); }); }, &shown),
            1);
  EXPECT_NE(shown.find("changed while it was being hatched"), std::string::npos) << shown;
  static_cast<void>(UndoPublication(console_, publication_));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "o/arc.zip"));
  EXPECT_EQ(Get("arc.zip"), "other bytes");
}

// With -k the user asked for the file to be moved and deleted once sent: a read-only file
// becomes writable, or neither its old name nor the mailer's could be erased; an undo puts the
// attribute back.
TEST_F(LinkTest, AReadOnlyFileIsMadeWritableForTheMoveAndReadOnlyAgainByAnUndo) {
  const auto readOnly = [](const std::string& path) {
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
  };
  Put("arc.zip", "the bytes");
  std::filesystem::permissions(dir_ + "arc.zip", std::filesystem::perms::owner_read);
  std::string shown;
  EXPECT_EQ(EndCodeOf([&](Console& console) { LinkMove(console, [] {}); }, &shown), -1) << shown;
  EXPECT_FALSE(readOnly(dir_ + "o/arc.zip"));
  static_cast<void>(UndoPublication(console_, publication_));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "o/arc.zip"));
  EXPECT_TRUE(readOnly(dir_ + "arc.zip"));

  EXPECT_EQ(EndCodeOf([&](Console& console) {
              LinkMove(console, [] {});
              EraseMovedSource(console, plan_, command_);
            }, &shown), -1) << shown;
  EXPECT_EQ(shown.find("Can't delete"), std::string::npos) << shown;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "arc.zip"));
  EXPECT_FALSE(readOnly(dir_ + "o/arc.zip"));
  EXPECT_EQ(Get("o/arc.zip"), "the bytes");
}

}  // namespace
}  // namespace zadazi
