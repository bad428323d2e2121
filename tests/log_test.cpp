// The LOG file: a start and an end line per run, whole lines under runs at the same time, and
// a log that fails before or after the hatch.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

std::string ConfigWithLog(const std::string& log) { return std::string(kStandardConfig) + "LOG = " + log + "\n"; }

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// "+ 24 Dec 23:20:01 [4242] text": the mark, the process and the text of one line.
struct LogEntry {
  char mark = 0;
  std::string pid;
  std::string text;
};

std::optional<LogEntry> ParseEntry(const std::string& line) {
  static const std::regex kLine(
      R"(([+!]) \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d:\d\d:\d\d \[(\d+)\] (.*))");
  std::smatch match;
  if (!std::regex_match(line, match, kLine)) return std::nullopt;
  return LogEntry{match[1].str()[0], match[3].str(), match[4].str()};
}

TEST(Log, EachRunAppendsAStartAndAnEndLine) {
  PointSetup point(ConfigWithLog("zadazi.log"));
  const std::string tree = point.tree.str();
  ASSERT_EQ(point.Hatch({"myfiles", "files/arc.zip"}).exitCode, 0);
  ASSERT_EQ(point.Hatch({"nothere", "files/arc.zip"}).exitCode, 1);
  WriteBytes(point.files / "new.zip", TestArchive());
  ASSERT_EQ(point.Hatch({"myfiles", "files/new.zip", "-k"}).exitCode, 0);
  const std::vector<std::string> lines = LinesOf(ReadBytes(point.tree.path() / "zadazi.log"));
  const std::vector<std::pair<char, std::string>> expected = {
      {'+', "begin, area MYFILES, file " + tree + "/files/arc.zip"},
      {'+', "hatched, area MYFILES, file " + tree + "/files/arc.zip, 3000 bytes, CRC 4636A985: " + tree +
                "/outbound/ZV120001.tic, messages 2 and 3 in " + tree + "/netmail/"},
      {'+', "begin, area NOTHERE, file " + tree + "/files/arc.zip"},
      {'!', "failed (refused), exit code 1: Error: Couldn't find area \"NOTHERE\" in cfg; undone, nothing of it is "
            "left"},
      {'+', "begin, area MYFILES, file " + tree + "/files/new.zip, -k"},
      {'+', "hatched, area MYFILES, file " + tree + "/outbound/new.zip, 3000 bytes, CRC 4636A985: " + tree +
                "/outbound/ZV120002.tic, messages 4 and 5 in " + tree + "/netmail/"},
  };
  ASSERT_EQ(lines.size(), expected.size()) << ReadBytes(point.tree.path() / "zadazi.log");
  std::set<std::string> pids;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<LogEntry> entry = ParseEntry(lines[i]);
    ASSERT_TRUE(entry) << lines[i];
    EXPECT_EQ(entry->mark, expected[i].first) << lines[i];
    EXPECT_EQ(entry->text, expected[i].second);
    pids.insert(entry->pid);
  }
  EXPECT_EQ(pids.size(), 3u) << "one process number per run";
}

// A failure after the TIC file was written is undone, and the log says so.
TEST(Log, AFailedRunIsLoggedAsUndone) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
  PointSetup point(ConfigWithLog("zadazi.log"));
  WriteBytes(point.tree.path() / "zadazi.log", "");
  fs::permissions(point.tree.path() / "zadazi.log", fs::perms::all);
  fs::permissions(point.outbound, fs::perms::all);
  // The TIC file is written, the first message is not.
  fs::permissions(point.netmail, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip"}, {.asNobody = true});
  ASSERT_EQ(run.exitCode, 5) << run.output;
  EXPECT_TRUE(ListDir(point.outbound).empty());
  const std::vector<std::string> lines = LinesOf(ReadBytes(point.tree.path() / "zadazi.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::optional<LogEntry> end = ParseEntry(lines[1]);
  ASSERT_TRUE(end) << lines[1];
  EXPECT_EQ(end->mark, '!');
  EXPECT_EQ(end->text, "failed (access denied), exit code 5: Runtime error 005 at WriteMessage " +
                           point.netmail.string() + "/2.msg; undone, nothing of it is left");
}

// Every line is one write with O_APPEND: 64 runs at the same time leave 128 whole lines, each
// run's start before its end, and each names the TIC file and the messages it wrote.
TEST(Log, SixtyFourRunsAtOnceNeverMixTheirLines) {
  constexpr int kRuns = 64;
  PointSetup point(ConfigWithLog("zadazi.log"));
  // Appended, not "f" + std::to_string(i): GCC 12 at -O3 takes that for an overlapping copy.
  const auto name = [](int i) { return std::string("f").append(std::to_string(i)).append(".zip"); };
  for (int i = 0; i < kRuns; ++i) WriteBytes(point.files / name(i), std::to_string(i));
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] = point.Hatch({"myfiles", "files/" + name(i)});
    });
  }
  for (std::thread& run : runs) run.join();
  for (const RunResult& result : results) ASSERT_EQ(result.exitCode, 0) << result.output;

  const std::string log = ReadBytes(point.tree.path() / "zadazi.log");
  const std::vector<std::string> lines = LinesOf(log);
  ASSERT_EQ(lines.size(), 2u * kRuns) << log;
  const std::regex kHatched(R"(hatched, area MYFILES, file .*/files/f(\d+)\.zip, \d+ bytes, CRC [0-9A-F]{8}: )"
                            R"(.*/outbound/(ZV12\d{4}\.tic), messages (\d+) and (\d+) in .*/netmail/)");
  std::map<std::string, int> linesOfRun;
  std::set<std::string> files, tics, messages;
  for (const std::string& line : lines) {
    const std::optional<LogEntry> entry = ParseEntry(line);
    ASSERT_TRUE(entry) << "a mixed line: " << line;
    int& seen = linesOfRun[entry->pid];
    if (entry->text.starts_with("begin, area MYFILES, file ")) {
      EXPECT_EQ(seen, 0) << line;
    } else {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(entry->text, match, kHatched)) << line;
      EXPECT_EQ(seen, 1) << "an end before its start: " << line;
      files.insert(match[1].str());
      tics.insert(match[2].str());
      messages.insert(match[3].str());
      messages.insert(match[4].str());
      EXPECT_TRUE(fs::exists(point.outbound / match[2].str())) << line;
    }
    ++seen;
  }
  EXPECT_EQ(linesOfRun.size(), std::size_t{kRuns});
  EXPECT_EQ(files.size(), std::size_t{kRuns});
  EXPECT_EQ(tics.size(), std::size_t{kRuns});
  EXPECT_EQ(messages.size(), 2u * kRuns);
  for (const std::string& number : messages) EXPECT_TRUE(fs::exists(point.netmail / (number + ".msg"))) << number;
}

TEST(Log, ALogThatCannotBeOpenedStopsTheRunBeforeAnythingIsWritten) {
  PointSetup point(ConfigWithLog("logs/zadazi.log"));
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(AfterBanner(run.output).ends_with(" \xFE Reading CFG complete.\n - The log \"" + point.tree.str() +
                                                "/logs/zadazi.log\" (LOG in zadazi.cfg) can't be opened: its "
                                                "directory does not exist\n = Exiting.\n"))
      << run.output;
  EXPECT_TRUE(ListDir(point.outbound).empty());
  EXPECT_TRUE(ListDir(point.netmail).empty());
  EXPECT_EQ(ReadBytes(point.archive), TestArchive());
}

// Once the hatch is whole, a log that fails is reported and changes nothing: here the file
// size limit leaves room for the start line and not for the end line.
TEST(Log, AnEndLineThatCannotBeWrittenLeavesTheHatchWhole) {
  PointSetup point(ConfigWithLog("zadazi.log"));
  constexpr rlim_t kLimit = 64 * 1024;
  const std::string startText = "begin, area MYFILES, file " + point.archive.string() + ", -k";
  // "+ 24 Dec 23:20:01 [" and "] ", a process number of up to 7 digits, the line end.
  const std::size_t roomForStart = 21 + 7 + startText.size() + 1;
  WriteBytes(point.tree.path() / "zadazi.log", std::string(kLimit - roomForStart - 1, '.') + "\n");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"}, {.fileSizeLimit = kLimit});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(AfterBanner(run.output).ends_with(" - The log \"" + point.tree.str() +
                                                "/zadazi.log\" can't be written (error 101); the run's end is not "
                                                "in it\n = Bye...\n"))
      << run.output;
  EXPECT_EQ(ListDir(point.outbound), (std::vector<std::string>{"ZV120001.tic", "arc.zip"}));
  EXPECT_EQ(ListDir(point.netmail), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_FALSE(fs::exists(point.archive));
}

}  // namespace
}  // namespace zadazi::testing
