// File services: numbered names, publishing files whole under a free name, and noticing a
// file that changed after it was hashed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "crc/crc.h"
#include "files/files.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

// Notes a name in the journal as the publish step does before its link.
void Note(JournalEntry& entry, const PreparedFile& file, const std::string& path) {
  entry = {path, file.unnamed.device, file.unnamed.inode, true};
}

// ---- Free names -----------------------------------------------------------------------------

TEST(NumberedNameTest, TicNamesArePaddedToEightAndMessagesAreNot) {
  EXPECT_EQ(NumberedName(NameKind::tic, 1), "ZV120001.tic");
  EXPECT_EQ(NumberedName(NameKind::tic, 10), "ZV120010.tic");
  EXPECT_EQ(NumberedName(NameKind::tic, 9999), "ZV129999.tic");
  EXPECT_EQ(NumberedName(NameKind::tic, 10000), "ZV1210000.tic");
  EXPECT_EQ(NumberedName(NameKind::message, 1), "1.msg");
  EXPECT_EQ(NumberedName(NameKind::message, 17), "17.msg");
}

using FindFreeNameTest = TempDirTest;

TEST_F(FindFreeNameTest, FirstFreeNumberFromTheStart) {
  FreeName free = FindFreeName(console_, NameKind::message, dir_, 1);
  EXPECT_EQ(free.number, 1);
  EXPECT_EQ(free.name, "1.msg");

  Put("1.msg", "x");
  Put("3.msg", "x");
  free = FindFreeName(console_, NameKind::message, dir_, 1);
  EXPECT_EQ(free.number, 2);
  EXPECT_EQ(free.name, "2.msg");
  free = FindFreeName(console_, NameKind::message, dir_, 3);
  EXPECT_EQ(free.number, 4);
  EXPECT_EQ(free.name, "4.msg");

  // A directory occupies a name as well as a file does.
  std::filesystem::create_directory(dir_ + "ZV120001.tic");
  free = FindFreeName(console_, NameKind::tic, dir_, 1);
  EXPECT_EQ(free.name, "ZV120002.tic");
}

TEST_F(FindFreeNameTest, GivesUpAfter65000) {
  Put("65000.msg", "x");
  std::string shown;
  const int code = EndCodeOf(
      [&](Console& console) { static_cast<void>(FindFreeName(console, NameKind::message, dir_, 65000)); }, &shown);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(shown, " - No free name for a message in " + dir_ + "\n = Exiting.\n");
  EXPECT_EQ(FindFreeName(console_, NameKind::tic, dir_, 65000).name, "ZV1265000.tic");
}

TEST_F(FindFreeNameTest, MissingDirectoryEndsTheRunWith103) {
  EXPECT_EQ(EndCodeOf([&](Console& console) {
              static_cast<void>(FindFreeName(console, NameKind::message, dir_ + "missing/", 1));
            }),
            103);
}

TEST_F(FindFreeNameTest, StageFiveFindsTheTicNameAndTwoMessageNumbersGapsFirst) {
  HatchConfig config;
  config.outboundDir = dir_ + "out/";
  config.netmailDir = dir_ + "net/";
  std::filesystem::create_directories(dir_ + "out");
  std::filesystem::create_directories(dir_ + "net");
  // Names that only look numbered do not take a number.
  for (const char* name : {"net/1.msg", "net/3.msg", "net/5.msg", "net/02.msg", "net/4.MSG", "net/4.msg.tmp",
                           "out/ZV120001.tic", "out/ZV12002.tic", "out/ZV120002.TIC"}) {
    Put(name, "x");
  }
  const DirectoryScan outbound = ScanDirectory(console_, NameKind::tic, config.outboundDir.str(), {});
  const DirectoryScan netmail = ScanDirectory(console_, NameKind::message, config.netmailDir.str(), {});
  const FreeNames names = FindFreeNames(console_, outbound, netmail, "");
  EXPECT_EQ(names.tic.name, "ZV120002.tic");
  EXPECT_EQ(names.tic.number, 2);
  EXPECT_EQ(names.fileAttach.name, "2.msg");
  EXPECT_EQ(names.ticAttach.name, "4.msg");
  // A file moved in with -k under the next TIC file's name keeps it; the TIC file takes another.
  EXPECT_EQ(FindFreeNames(console_, outbound, netmail, "ZV120002.tic").tic.name, "ZV120003.tic");
  EXPECT_EQ(FindFreeNames(console_, outbound, netmail, "ZV120002.TIC").tic.name, "ZV120003.tic");
}

// ---- The file hashed is the file sent ---------------------------------------------------------

using FileUnchangedTest = TempDirTest;

TEST_F(FileUnchangedTest, AnyChangeAfterHashingRefusesTheRun) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    bool refused;
  } cases[] = {
      {"nothing", [](const std::string&) {}, false},
      {"read only", [](const std::string& path) { std::ifstream(path).get(); }, false},
      {"appended to", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }, true},
      {"same size, new time", [](const std::string& path) {
         std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
       }, true},
      {"replaced", [](const std::string& path) {
         std::ofstream(path + ".new") << "bytes!";
         std::filesystem::rename(path + ".new", path);
       }, true},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "arc.zip";
    Put("arc.zip", "bytes!");
    const HashedFile hashed = FileCrc32(console_, path);
    c.change(path);
    std::string shown;
    EXPECT_EQ(EndCodeOf([&](Console& console) { CheckFileUnchanged(console, hashed.identity, path); }, &shown), c.refused ? 1 : -1) << c.what;
    const std::string expected = " - \"" + path + "\" changed while it was being hatched\n = Exiting.\n";
    EXPECT_EQ(shown, c.refused ? expected : "") << c.what;
  }
}

// ---- The move into the outbound ---------------------------------------------------------------

// Where no second name can be given, the file is copied with its permissions and time in the
// read that hashes it; the source stays until the end of the run.
TEST_F(CopyTest, CopyKeepsBytesModeAndTimeAndTheSourceUntilTheEnd) {
  const std::string bytes = std::string(17 * 1024 * 1024 + 5, 'b') + "end";  // many read blocks
  Put("arc.zip", bytes);
  std::filesystem::permissions(dir_ + "arc.zip", std::filesystem::perms::owner_read);
  const auto modified = std::filesystem::last_write_time(dir_ + "arc.zip") - std::chrono::hours(1000);
  std::filesystem::last_write_time(dir_ + "arc.zip", modified);
  std::string shown;
  EXPECT_EQ(EndCodeOf([&](Console& console) { Move(console); }, &shown), -1) << shown;
  EXPECT_TRUE(shown.ends_with(" \xFE Copying " + std::to_string(bytes.size()) + " bytes - Done.\n")) << shown;
  EXPECT_EQ(Get("o/arc.zip"), bytes);
  EXPECT_EQ(std::filesystem::status(dir_ + "o/arc.zip").permissions(), std::filesystem::perms::owner_read);
  EXPECT_EQ(std::filesystem::last_write_time(dir_ + "o/arc.zip"), modified);
  EXPECT_EQ(TempFilesLeft(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "arc.zip"));
  EraseMovedSource(console_, plan_, command_);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "arc.zip"));
}

// A file that took the copy's name meanwhile is not replaced; undoing the run leaves it too.
TEST_F(CopyTest, NameTakenBeforePublishingRefusesTheRun) {
  Put("arc.zip", "the bytes that were hashed");
  std::string shown;
  EXPECT_EQ(EndCodeOf([&](Console& console) {
              const HashedFile hashed = StartAndHash(console);
              FinishMove(console, plan_, publication_, hashed.identity, command_);
              Put("o/arc.zip", "another run's");
              PublishMoved(console, hashed);
            }, &shown), 1);
  EXPECT_NE(shown.find(" - A file \"" + config_.outboundDir.str() + "arc.zip\" came into the outbound directory meanwhile"),
            std::string::npos)
      << shown;
  static_cast<void>(UndoPublication(console_, publication_));
  EXPECT_EQ(Get("o/arc.zip"), "another run's");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "o/ZV120001.tic")) << "the TIC file named before is taken back";
  EXPECT_EQ(Get("arc.zip"), "the bytes that were hashed");
  EXPECT_EQ(TempFilesLeft(), 0);
}

// ---- Publishing and its undo -----------------------------------------------------------------

using PublishTest = TempDirTest;

TEST_F(PublishTest, PreparedFileIsUnseenUntilLinkedAndGoneWhenDropped) {
  Publication publication;
  {
    PreparedFile dropped = PrepareFile(console_, dir_, "never named", "WriteTic", dir_ + "ZV120001.tic");
    EXPECT_EQ(NamesIn(dir_), TempFilesLeft()) << "no name but a hidden temporary one";
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  PreparedFile file = PrepareFile(console_, dir_, "message bytes\r\n", "WriteMessage", dir_ + "1.msg");
  EXPECT_EQ(NamesIn(dir_), TempFilesLeft());
  const FreeName used =
      LinkNumbered(console_, publication, 2, file, NameKind::message, dir_, {1, "1.msg"}, "WriteMessage");
  EXPECT_EQ(used.name, "1.msg");
  EXPECT_EQ(Get("1.msg"), "message bytes\r\n");
  EXPECT_EQ(publication.journal[2].path, dir_ + "1.msg");
  EXPECT_EQ(TempFilesLeft(), 0);
  CommitPublication(publication);
}

TEST_F(PublishTest, TakenNameMovesOnWithoutTouchingTheOtherFile) {
  // Other runs took the name after it was found free, and the next one; the one after that is
  // the file that -k moves in.
  Put("ZV120001.tic", "other run 1");
  Put("ZV120002.tic", "other run 2");
  Publication publication;
  PreparedFile file = PrepareFile(console_, dir_, "tic bytes", "WriteTic", dir_ + "ZV120001.tic");
  const FreeName used = LinkNumbered(console_, publication, 0, file, NameKind::tic, dir_, {1, "ZV120001.tic"},
                                     "WriteTic", "ZV120003.TIC");
  EXPECT_EQ(used.number, 4);
  EXPECT_EQ(used.name, "ZV120004.tic");
  EXPECT_EQ(Get("ZV120001.tic"), "other run 1");
  EXPECT_EQ(Get("ZV120002.tic"), "other run 2");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "ZV120003.tic"));
  EXPECT_EQ(Get("ZV120004.tic"), "tic bytes");
  EXPECT_EQ(TempFilesLeft(), 0);
  // Undone, only the run's own name goes; an uncommitted publication undoes itself when dropped.
  static_cast<void>(UndoPublication(console_, publication));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "ZV120004.tic"));
  EXPECT_EQ(NamesIn(dir_), 2);
  EXPECT_EQ(shown_, "");
}

// The undo takes back only what still is the run's own file, and a name it noted but never got
// (the run ended at the link) leaves the file another run has there.
TEST_F(PublishTest, UndoLeavesWhatIsNotTheRunsOwnFile) {
  Publication publication;
  {
    Publication dropped;
    PreparedFile file = PrepareFile(console_, dir_, "mine", "WriteMessage", dir_ + "1.msg");
    static_cast<void>(LinkNumbered(console_, dropped, 2, file, NameKind::message, dir_, {1, "1.msg"}, "WriteMessage"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "1.msg"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "1.msg")) << "a publication dropped uncommitted undoes itself";
  PreparedFile replaced = PrepareFile(console_, dir_, "mine too", "WriteMessage", dir_ + "1.msg");
  static_cast<void>(
      LinkNumbered(console_, publication, 2, replaced, NameKind::message, dir_, {1, "1.msg"}, "WriteMessage"));
  Put("other", "someone else's");
  std::filesystem::rename(dir_ + "other", dir_ + "1.msg");
  publication.fileAttach = PrepareFile(console_, dir_, "never named", "WriteMessage", dir_ + "2.msg");
  Note(publication.journal[3], publication.fileAttach, dir_ + "2.msg");
  Put("2.msg", "another run's");
  static_cast<void>(UndoPublication(console_, publication));
  EXPECT_EQ(Get("1.msg"), "someone else's");
  EXPECT_EQ(Get("2.msg"), "another run's");
  EXPECT_EQ(TempFilesLeft(), 0);
}

// What cannot be removed is named, so that the operator can; the rest is removed all the same.
TEST_F(PublishTest, UndoNamesAFileItCannotRemove) {
  const std::string unremovable = "/proc/version";  // not even root may remove it
  if (!std::filesystem::exists(unremovable)) GTEST_SKIP() << "needs /proc";
  Publication publication;
  PreparedFile file = PrepareFile(console_, dir_, "mine", "WriteMessage", dir_ + "1.msg");
  static_cast<void>(
      LinkNumbered(console_, publication, 2, file, NameKind::message, dir_, {1, "1.msg"}, "WriteMessage"));
  const host::IdentityResult proc = host::IdentityOfPath(unremovable);
  publication.journal[0] = {unremovable, proc.identity.device, proc.identity.inode, true};
  static_cast<void>(UndoPublication(console_, publication));
  EXPECT_EQ(shown_, " - Can't remove \"" + unremovable + "\", which this run wrote\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "1.msg"));
}

TEST_F(PublishTest, MissingDirectoryEndsTheRun) {
  EXPECT_GT(EndCodeOf([&](Console& console) {
              static_cast<void>(PrepareFile(console, dir_ + "missing/", "x", "WriteMessage", dir_ + "missing/1.msg"));
            }),
            0);
}

}  // namespace
}  // namespace zadazi
