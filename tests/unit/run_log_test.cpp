// The log's end line for a run the undo could not take back whole, made in-process with a
// journal that holds a name no one may remove.
#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/files.h"
#include "host/file_system.h"
#include "host/paths.h"
#include "run/run_log.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

using RunLogTest = TempDirTest;

// Notes path in the journal's slot as a name the run gave.
void NoteGiven(Publication& publication, std::size_t slot, const std::string& path) {
  const host::IdentityResult given = host::IdentityOfPath(path);
  ASSERT_EQ(given.error, host::kOk) << path;
  publication.journal.at(slot) = JournalEntry{path, given.identity.device, given.identity.inode, true};
}

TEST_F(RunLogTest, TheEndLineNamesWhatTheUndoLeft) {
  const std::string unremovable = "/proc/version";  // not even root may remove it
  if (!std::filesystem::exists(unremovable)) GTEST_SKIP() << "needs /proc";
  std::filesystem::create_directory(dir_ + "n");
  std::filesystem::create_directory(dir_ + "o");
  HatchConfig config;
  config.netmailDir = dir_ + "n/";
  config.outboundDir = dir_ + "o/";
  config.logPath = dir_ + "zadazi.log";
  HatchCommand command;
  command.areaTag = "MYFILES";
  command.filePath = dir_ + "arc.zip";
  Put("arc.zip", "bytes");
  RunLog log = StartRunLog(console_, config, command, host::kPosixRules);

  std::vector<std::string> left;
  {
    Publication written;
    Put("o/ZV120001.tic", "tic");
    NoteGiven(written, 0, dir_ + "o/ZV120001.tic");
    NoteGiven(written, 1, unremovable);
    left = UndoPublication(console_, written);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "o/ZV120001.tic"));
  EndRunLog(console_, log, command, config, HatchRecord{}, left,
            FailedOperation(host::kAccessDenied, "Runtime error 005 at WriteMessage " + dir_ + "n/2.msg"));

  const std::string lines = Get("zadazi.log");
  const std::string end = lines.substr(lines.find('\n') + 1);
  EXPECT_TRUE(end.starts_with("! ")) << lines;
  EXPECT_TRUE(end.ends_with("] failed (access denied), exit code 5: Runtime error 005 at WriteMessage " + dir_ +
                            "n/2.msg; undone, but not all of it: Can't remove \"" + unremovable +
                            "\", which this run wrote\n"))
      << lines;

  // An end without a reason of its own.
  log = StartRunLog(console_, config, command, host::kPosixRules);
  {
    Publication interrupted;
    NoteGiven(interrupted, 1, unremovable);
    left = UndoPublication(console_, interrupted);
  }
  EndRunLog(console_, log, command, config, HatchRecord{}, left, Refusal(""));
  EXPECT_TRUE(Get("zadazi.log").ends_with("] failed (refused), exit code 1; undone, but not all of it: Can't "
                                          "remove \"" + unremovable + "\", which this run wrote\n"))
      << Get("zadazi.log");
}

// Each kind of end is logged with its own words, its exit code and its reason; an exception's
// end is made from what was thrown, at the step the run was at.
TEST_F(RunLogTest, EachKindOfEndIsLoggedWithItsCodeAndReason) {
  HatchConfig config;
  config.logPath = dir_ + "zadazi.log";
  HatchCommand command;
  command.filePath = dir_ + "arc.zip";
  BeginStep(console_, "PrepareHatch");
  const struct {
    RunEnd end;
    std::string text;
  } cases[] = {
      {Refusal("No such area"), "failed (refused), exit code 1: No such area"},
      {FailedOperation(host::kDiskWriteError, "Runtime error 101 at WriteTic T"),
       "failed (write error or full disk), exit code 101: Runtime error 101 at WriteTic T"},
      {BySignal(SIGTERM), "interrupted, exit code 143: Interrupted by SIGTERM"},
      {BySignal(SIGHUP), "hung up (the terminal was closed), exit code 129"},
      {EndRunByException(console_, std::make_exception_ptr(std::bad_alloc())),
       "failed (out of memory), exit code 203: Runtime error 203 at PrepareHatch"},
      {EndRunByException(console_, std::make_exception_ptr(std::length_error("too long"))),
       "failed (an unexpected error), exit code 204: An unexpected error ended the run at PrepareHatch: too long"},
      {EndRunByException(console_, std::make_exception_ptr(42)),
       "failed (an unexpected error), exit code 204: An unexpected error ended the run at PrepareHatch"},
  };
  EXPECT_EQ(shown_, "Runtime error 203 at PrepareHatch.\n"
                    " - An unexpected error ended the run at PrepareHatch: too long\n"
                    " - An unexpected error ended the run at PrepareHatch\n");
  for (const auto& c : cases) {
    RunLog log = StartRunLog(console_, config, command, host::kPosixRules);
    EndRunLog(console_, log, command, config, HatchRecord{}, {}, c.end);
    const std::string lines = Get("zadazi.log");
    EXPECT_TRUE(lines.ends_with("] " + c.text + "; undone, nothing of it is left\n")) << lines;
  }
}

}  // namespace
}  // namespace zadazi
