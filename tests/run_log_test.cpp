// The log's end line for a run the undo could not take back whole, made in-process with a
// journal that holds a name no one may remove.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/paths.h"
#include "run/run_log.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

using RunLogTest = TempDirTest;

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

  PrintLine(console_, " - Runtime error 005 at WriteMessage " + dir_ + "n/2.msg.");
  WrittenFiles written;
  Put("o/ZV120001.tic", "tic");
  NoteWritten(written, dir_ + "o/ZV120001.tic");
  NoteWritten(written, unremovable);
  UndoWritten(console_, written);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "o/ZV120001.tic"));
  EndRunLog(console_, log, command, config, HatchRecord{}, written.left, 5);

  const std::string lines = Get("zadazi.log");
  const std::string end = lines.substr(lines.find('\n') + 1);
  EXPECT_TRUE(end.starts_with("! ")) << lines;
  EXPECT_TRUE(end.ends_with("] failed (access denied), exit code 5: Runtime error 005 at WriteMessage " + dir_ +
                            "n/2.msg; undone, but not all of it: Can't remove \"" + unremovable +
                            "\", which this run wrote\n"))
      << lines;

  // Without a problem line of its own (an interrupt), the undo's is not told twice.
  log = StartRunLog(console_, config, command, host::kPosixRules);
  WrittenFiles interrupted;
  NoteWritten(interrupted, unremovable);
  UndoWritten(console_, interrupted);
  EndRunLog(console_, log, command, config, HatchRecord{}, interrupted.left, 1);
  EXPECT_TRUE(Get("zadazi.log").ends_with("] failed (refused), exit code 1; undone, but not all of it: Can't "
                                          "remove \"" + unremovable + "\", which this run wrote\n"))
      << Get("zadazi.log");
}

}  // namespace
}  // namespace zadazi
