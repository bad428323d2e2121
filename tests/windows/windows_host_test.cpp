// The Windows host layer: code page 866 taken exactly, sharing modes, names never replaced,
// the console put back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/console.h"
#include "host/paths.h"
#include "host/testing.h"
#include "host/windows/windows_io.h"
#include "stage_fixture.h"

namespace zadazi::host {
namespace {

TEST(WindowsCodePageTest, EveryByteGoesToUnicodeAndBackUnchanged) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::optional<std::wstring> wide = windows::Wide(all);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(windows::Narrow(*wide), all);
  // The Cyrillic and box-drawing halves are where best fit would have something to do.
  EXPECT_EQ(windows::Wide("\x80\xA0\xE0\xF0\xFE").value(), L"\u0410\u0430\u0440\u0401\u25A0");
}

TEST(WindowsCodePageTest, ACharacterCodePage866LacksIsMarkedNotApproximated) {
  struct Case {
    std::wstring wide;
    std::string narrow;
  };
  const std::string lost(1, kLostCharacter);
  const Case cases[] = {
      {L"caf\u00E9.zip", "caf" + lost + ".zip"},                    // best fit would give "cafe.zip"
      {L"C:\\Users\\Jos\u00E9", "C:\\Users\\Jos" + lost},           // and "Jose"
      {L"\u00BD.zip", lost + ".zip"},                               // and "1/2": another directory
      {L"\u0424\u0430\u0439\u043B.zip", "\x94\xA0\xA9\xAB.zip"},    // Cyrillic is held exactly
  };
  for (const Case& c : cases) EXPECT_EQ(windows::Narrow(c.wide), c.narrow);
  // A NUL would cut the name short: such a path has no wide form.
  EXPECT_FALSE(windows::Wide(std::string("a\0b", 3)).has_value());
}

class WindowsFileTest : public TempDirTest {};

// A file to hatch that another program still writes (a download) would be sent with other bytes
// than its CRC is of: the open that reads it is refused while the writer has it.
TEST_F(WindowsFileTest, AFileBeingWrittenIsNotReadButCanBeErased) {
  const std::string path = dir_ + "partial.tmp";
  OpenResult created = CreateNewFile(path);
  ASSERT_EQ(created.error, kOk);
  ASSERT_EQ(WriteAll(created.file, "part"), kOk);

  OpenResult reader = OpenForReading(path);
  EXPECT_EQ(reader.error, kSharingViolation);
  if (reader.error == kOk) {
    EXPECT_EQ(CloseFile(reader.file), kOk);
  }
  // What an interrupted run relies on: its file can go while the handle is still open.
  EXPECT_EQ(EraseFile(path), kOk);
  EXPECT_EQ(CloseFile(created.file), kOk);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(WindowsFileTest, LinksAndPublishingNeverReplace) {
  Put("new", "new bytes");
  Put("taken", "waiting");
  EXPECT_EQ(HardLinkNoReplace(dir_ + "new", dir_ + "taken"), kFileExists);
  EXPECT_EQ(Get("taken"), "waiting");
  EXPECT_EQ(HardLinkNoReplace(dir_ + "new", dir_ + "linked"), kOk);
  EXPECT_EQ(Get("linked"), "new bytes");
  EXPECT_TRUE(SameFile(dir_ + "new", dir_ + "linked").same);
  // Where no second name can be given (FAT, some shares) the caller copies instead.
  {
    const zadazi::testing::HardLinksRefused refused;
    EXPECT_EQ(HardLinkNoReplace(dir_ + "new", dir_ + "other"), kNotSameDevice);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "other"));

  // A file published under a taken name stays unpublished, and its temporary name goes.
  UnnamedResult made = CreateUnnamedFile(dir_);
  ASSERT_EQ(made.error, kOk);
  ASSERT_EQ(WriteAll(made.unnamed.file, "published"), kOk);
  EXPECT_EQ(PublishFile(made.unnamed, dir_ + "taken"), kFileExists);
  EXPECT_EQ(Get("taken"), "waiting");
  EXPECT_EQ(PublishFile(made.unnamed, dir_ + "free"), kOk);
  DiscardUnnamedFile(made.unnamed);
  EXPECT_EQ(Get("free"), "published");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"free", "linked", "new", "taken"}));
}

TEST_F(WindowsFileTest, ErrorNumbersOfOpens) {
  Put("file", "x");
  std::filesystem::create_directory(dir_ + "sub");
  EXPECT_EQ(OpenForReading(dir_ + "missing").error, kFileNotFound);
  EXPECT_EQ(OpenForReading(dir_ + "nodir\\file").error, kPathNotFound);
  EXPECT_EQ(OpenForReading(dir_ + "sub").error, kAccessDenied);
  EXPECT_EQ(OpenForReading("NUL").error, kAccessDenied);
  EXPECT_EQ(CreateNewFile(dir_ + "file").error, kFileExists);
  EXPECT_EQ(ProbeName(dir_ + "file"), kOk);
  EXPECT_EQ(ProbeName(dir_ + "free"), kFileNotFound);
  EXPECT_EQ(ProbeName(dir_ + "nodir\\free"), kPathNotFound);
}

TEST_F(WindowsFileTest, AShortAliasIsTheLongNameItStandsFor) {
  Put("nodelist_2026.zip", "x");
  const std::wstring longPath = std::filesystem::path(dir_ + "nodelist_2026.zip").make_preferred().wstring();
  std::vector<wchar_t> alias(MAX_PATH + 1);
  const DWORD length = ::GetShortPathNameW(longPath.c_str(), alias.data(), static_cast<DWORD>(alias.size()));
  ASSERT_GT(length, 0u);
  const std::string shortPath = windows::Narrow(std::wstring(alias.data(), length));
  ASSERT_NE(shortPath.find('~'), std::string::npos) << "the file system made no alias: " << shortPath;
  EXPECT_TRUE(LongPathName(shortPath).ends_with("\\nodelist_2026.zip")) << LongPathName(shortPath);
  // Relative to the current directory too; and a name without an alias, or a missing one, stays.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  const std::string relativeAlias = "." + shortPath.substr(shortPath.rfind('\\'));
  EXPECT_EQ(LongPathName(relativeAlias), ".\\nodelist_2026.zip");
  std::filesystem::current_path(before);
  EXPECT_EQ(LongPathName(dir_ + "nodelist_2026.zip"), dir_ + "nodelist_2026.zip");
  EXPECT_EQ(LongPathName(dir_ + "MISSIN~1.ZIP"), dir_ + "MISSIN~1.ZIP");
}

TEST_F(WindowsFileTest, LinkedFileComparesFileIdsOnly) {
  Put("a", "x");
  Put("b", "x");
  ASSERT_EQ(HardLinkNoReplace(dir_ + "a", dir_ + "a2"), kOk);
  EXPECT_TRUE(LinkedFile(dir_ + "a", dir_ + "a2").same);
  EXPECT_FALSE(LinkedFile(dir_ + "a", dir_ + "b").same);
  const SameFileResult missing = LinkedFile(dir_ + "a", dir_ + "missing");
  EXPECT_FALSE(missing.same);
  EXPECT_EQ(missing.error, kFileNotFound) << "a name that cannot be looked up says why";
}

// These need standard input and output on a console: tests/windows/windows_on_console.py runs them on
// a pseudo-terminal, where wine makes a console of it. Elsewhere they are skipped.
// A killed run leaves its ~Z*.TMP file; a later run removes those no run holds open any more
// (an ended run's), and leaves those a run still writes and every other name.
TEST_F(WindowsFileTest, TemporaryFilesNoRunHoldsAreRemoved) {
  Put("~ZQWERTY.TMP", "left by a killed run");
  Put("~zasdfgh.tmp", "left by a killed run");
  const std::vector<std::string> others = {"~ZABCDE.TMP", "~ZABCDEFG.TMP", "~Z123456.TMP", "ZQWERTYU.TMP"};
  for (const std::string& name : others) Put(name, "not a run's");
  UnnamedResult held = CreateUnnamedFile(dir_);
  ASSERT_EQ(held.error, kOk);
  const std::string heldName = held.unnamed.tempPath.substr(dir_.size());
  EXPECT_TRUE(IsTemporaryName(heldName));
  // Another run's, held by a handle of its own.
  Put("~ZOTHERS.TMP", "another run's");
  HANDLE other = ::CreateFileW(windows::Wide(dir_ + "~ZOTHERS.TMP")->c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The hidden second name of a file a -k run moves, held by the run's lock on the file.
  Put("moved.zip", "being moved");
  ASSERT_EQ(HardLinkNoReplace(dir_ + "moved.zip", dir_ + "~ZMOVING.TMP"), kOk);
  OpenResult hatchLock = LockForHatch(dir_ + "moved.zip", LockKind::exclusive);
  ASSERT_EQ(hatchLock.error, kOk);

  RemoveTemporariesOfEndedRuns(dir_);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = others;
  expected.push_back(heldName);
  expected.push_back("~ZOTHERS.TMP");
  expected.push_back("moved.zip");
  expected.push_back("~ZMOVING.TMP");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // Once that run has ended, its hidden name goes and the file keeps its own.
  EXPECT_EQ(CloseFile(hatchLock.file), kOk);
  RemoveTemporariesOfEndedRuns(dir_);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "~ZMOVING.TMP"));
  EXPECT_EQ(Get("moved.zip"), "being moved");

  // The held file is published through its own handle, without letting go of it before.
  ASSERT_EQ(WriteAll(held.unnamed.file, "bytes"), kOk);
  ASSERT_EQ(PublishFile(held.unnamed, dir_ + "final"), kOk);
  EXPECT_EQ(ConfirmPublished(held.unnamed, dir_ + "final"), kOk);
  DiscardUnnamedFile(held.unnamed);
  EXPECT_EQ(Get("final"), "bytes");
  EXPECT_FALSE(std::filesystem::exists(dir_ + heldName));
  ::CloseHandle(other);
}

class WindowsConsoleTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    consoleIn_ = ::GetStdHandle(STD_INPUT_HANDLE);
    consoleOut_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!windows::IsConsole(consoleIn_) || !windows::IsConsole(consoleOut_)) {
      GTEST_SKIP() << "standard input and output are not a console";
    }
  }
  void TearDown() override {
    ::SetStdHandle(STD_INPUT_HANDLE, consoleIn_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, consoleOut_);
    TempDirTest::TearDown();
  }

  HANDLE consoleIn_ = nullptr, consoleOut_ = nullptr;
};

TEST_F(WindowsConsoleTest, CodePagesAreSwitchedAndPutBack) {
  ASSERT_TRUE(::SetConsoleOutputCP(437) && ::SetConsoleCP(850));
  EXPECT_EQ(OpenConsole().coding, TextCoding::cp866);
  EXPECT_EQ(::GetConsoleOutputCP(), 866u);
  EXPECT_EQ(::GetConsoleCP(), 866u);
  // What every end of the run does, an interrupt's included.
  windows::RestoreConsole();
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  EXPECT_EQ(::GetConsoleCP(), 850u);
  windows::RestoreConsole();  // again, as exit() does after an earlier restore
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);
}

// The progress of a step whose line is open (the copy of -k) goes on the line below it; the
// cursor stays at the end of the open line, where the step's result follows.
TEST_F(WindowsConsoleTest, AProgressLineBelowAnOpenLineIsDrawnThereAndErased) {
  const auto lineBelow = [&](SHORT row) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(consoleOut_, &info);
    std::string text(static_cast<std::size_t>(info.dwSize.X), '\0');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterA(consoleOut_, text.data(), static_cast<DWORD>(text.size()), COORD{0, row}, &read);
    text.resize(read);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  const auto cursor = [&] {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(consoleOut_, &info);
    return info.dwCursorPosition;
  };
  const ConsoleState console;
  ASSERT_EQ(ConsoleWrite(console, "\r\n Copying 9 bytes - "), kOk);
  const COORD open = cursor();
  ASSERT_EQ(ConsoleDrawTransient("   50%  4 of 9 bytes  1 KB/s", TransientPlace::belowCursor), kOk);
  const COORD drawn = cursor();
  EXPECT_EQ(drawn.X, open.X);
  EXPECT_EQ(lineBelow(static_cast<SHORT>(drawn.Y + 1)), "   50%  4 of 9 bytes  1 KB/s");
  EXPECT_EQ(lineBelow(drawn.Y), " Copying 9 bytes -");
  ASSERT_EQ(ConsoleDrawTransient("", TransientPlace::belowCursor), kOk);
  EXPECT_EQ(cursor().X, open.X);
  EXPECT_EQ(cursor().Y, drawn.Y);
  EXPECT_EQ(lineBelow(static_cast<SHORT>(drawn.Y + 1)), "");
  ASSERT_EQ(ConsoleWriteLine(console, "Done."), kOk);
  EXPECT_EQ(lineBelow(drawn.Y), " Copying 9 bytes - Done.");
}

TEST_F(WindowsConsoleTest, TheEchoEndsTheLineOnlyWhereTheOutputGoesToTheConsole) {
  HANDLE file = ::CreateFileW(std::filesystem::path(dir_ + "out.txt").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const ConsoleState console;
  EXPECT_TRUE(ConsoleEchoesInput(console));
  ::SetStdHandle(STD_OUTPUT_HANDLE, file);
  EXPECT_FALSE(ConsoleEchoesInput(console)) << "the typed line's end is echoed to the console, not into the file";
  ::CloseHandle(file);
}

}  // namespace
}  // namespace zadazi::host
