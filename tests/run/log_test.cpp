// The LOG file: a start and an end line per run, whole lines under runs at the same time, and
// a log that fails before or after the hatch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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

// A failed run is logged as undone, naming its runtime error.
TEST(Log, AFailedRunIsLoggedAsUndone) {
  if (!CanRunAsNobody()) GTEST_SKIP() << "needs setpriv to drop root's privileges";
  PointSetup point(ConfigWithLog("zadazi.log"));
  WriteBytes(point.tree.path() / "zadazi.log", "");
  fs::permissions(point.tree.path() / "zadazi.log", fs::perms::all);
  fs::permissions(point.outbound, fs::perms::all);
  // No message can be written, by the owner (a run that is not root's) nor by nobody.
  fs::permissions(point.netmail, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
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

// The end line gives what ended the run, not a warning the run showed before it: here that the
// point's ADDRESS is its uplink's.
TEST(Log, TheEndLineGivesTheReasonTheRunEndedFor) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    bool outboundMissing;
    int exitCode;
    std::string end;  // the end line's text, T for the point's directory
  };
  const Case cases[] = {
      {"a refusal", {"-d", "@missing.txt"}, false, 1,
       "failed (refused), exit code 1: Can't read the description file \"missing.txt\": there is no such file"},
      {"a failed operation", {}, true, 103,
       "failed (a directory that can't be searched, or a console that is gone), exit code 103: Runtime error 103 at "
       "NextTicName T/outbound/ZV120001.tic"},
  };
  for (const Case& c : cases) {
    PointSetup point(std::regex_replace(ConfigWithLog("zadazi.log"), std::regex("ADDRESS = .*"), "ADDRESS = 2:123/45"));
    if (c.outboundMissing) fs::remove(point.outbound);
    std::vector<std::string> args{"myfiles", "files/arc.zip"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = point.Hatch(args);
    ASSERT_EQ(run.exitCode, c.exitCode) << c.what << ":\n" << run.output;
    ASSERT_NE(run.output.find(" - ADDRESS \"2:123/45\" in zadazi.cfg is the address of the uplink"), std::string::npos)
        << run.output;
    const std::vector<std::string> lines = LinesOf(ReadBytes(point.tree.path() / "zadazi.log"));
    ASSERT_EQ(lines.size(), 2u) << c.what;
    const std::optional<LogEntry> end = ParseEntry(lines[1]);
    ASSERT_TRUE(end) << lines[1];
    std::string expected = c.end;
    if (const std::size_t at = expected.find(" T/"); at != std::string::npos) {
      expected.replace(at + 1, 1, point.tree.str());
    }
    EXPECT_EQ(end->text, expected + "; undone, nothing of it is left") << c.what;
  }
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

// A LOG that would change what is sent, hang the run, or let another user steer root's writes
// is refused before the start line and before anything is written; the file stays where it is.
TEST(Log, LogsThatCouldChangeTheHatchAreRefusedBeforeAnythingIsWritten) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    std::string log;
    std::function<void(const PointSetup&)> prepare;
    std::string problem;  // what the refusal's line says after the log's path
  } cases[] = {
      {"the file being hatched", "files/arc.zip", {},
       "is the file being hatched; give the log a file of its own"},
      {"a hard link to the file being hatched", "files/link.zip",
       [](const PointSetup& p) { fs::create_hard_link(p.archive, p.files / "link.zip"); },
       "is the file being hatched; give the log a file of its own"},
      {"a message name", "netmail/2.msg", {}, "lies in the NETMAIL directory"},
      {"a TIC name", "outbound/ZV120001.tic", {}, "lies in the OUTBOUND directory"},
      {"below the outbound", "outbound/logs/zadazi.log",
       [](const PointSetup& p) { fs::create_directory(p.outbound / "logs"); }, "lies in the OUTBOUND directory"},
      {"a directory linked to the netmail directory", "mail/zadazi.log",
       [](const PointSetup& p) { fs::create_directory_symlink(p.netmail, p.tree.path() / "mail"); },
       "lies in the NETMAIL directory"},
      {"a symbolic link", "zadazi.log",
       [](const PointSetup& p) {
         WriteBytes(p.tree.path() / "elsewhere.log", "");
         fs::create_symlink(p.tree.path() / "elsewhere.log", p.tree.path() / "zadazi.log");
       },
       "is a symbolic link, which may lead to any file; give the path of the log itself"},
      {"a symbolic link to nothing", "zadazi.log",
       [](const PointSetup& p) { fs::create_symlink(p.tree.path() / "made.log", p.tree.path() / "zadazi.log"); },
       "is a symbolic link, which may lead to any file; give the path of the log itself"},
      {"a FIFO nobody reads", "zadazi.log",
       [](const PointSetup& p) { ASSERT_EQ(::mkfifo((p.tree.path() / "zadazi.log").c_str(), 0600), 0); },
       "is not a regular file (a device, a pipe or a socket); give the path of a file"},
      {"a device", "/dev/null", {}, "is not a regular file (a device, a pipe or a socket); give the path of a file"},
      {"a directory", "logs", [](const PointSetup& p) { fs::create_directory(p.tree.path() / "logs"); },
       "is a directory"},
  };
  for (const auto& c : cases) {
    PointSetup point(ConfigWithLog(c.log));
    if (c.prepare) c.prepare(point);
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"});
    EXPECT_EQ(run.exitCode, 1) << c.what << ":\n" << run.output;
    const std::string shown = AfterBanner(run.output);
    // Nothing before it but the configuration: no start line was appended anywhere.
    EXPECT_TRUE(shown.starts_with(" \xFE Reading CFG...\n \xFE Reading CFG complete.\n - The log \""))
        << c.what << ":\n" << shown;
    EXPECT_NE(shown.find("\" (LOG in zadazi.cfg) " + c.problem), std::string::npos) << c.what << ":\n" << shown;
    EXPECT_TRUE(shown.ends_with("\n = Exiting.\n")) << c.what << ":\n" << shown;
    EXPECT_EQ(ReadBytes(point.archive), TestArchive()) << c.what;
    EXPECT_TRUE(ListDir(point.netmail).empty()) << c.what;
    std::vector<std::string> outbound = ListDir(point.outbound);
    std::erase(outbound, "logs");
    EXPECT_TRUE(outbound.empty()) << c.what;
    EXPECT_FALSE(fs::exists(point.tree.path() / "made.log")) << c.what;
    if (fs::is_regular_file(point.tree.path() / "elsewhere.log")) {
      EXPECT_EQ(ReadBytes(point.tree.path() / "elsewhere.log"), "") << c.what;
    }
  }
  // Root may write every file: one that another user owns would let that user choose which of
  // root's files grows (a link they put there later included).
  if (root) {
    PointSetup point(ConfigWithLog("zadazi.log"));
    WriteBytes(point.tree.path() / "zadazi.log", "");
    ASSERT_EQ(::chown((point.tree.path() / "zadazi.log").c_str(), 65534, 65534), 0);
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(AfterBanner(run.output).ends_with(
        "/zadazi.log\" (LOG in zadazi.cfg) belongs to another user: run as root, Zadazi appends only to root's own "
        "files\n = Exiting.\n"))
        << run.output;
    EXPECT_EQ(ReadBytes(point.tree.path() / "zadazi.log"), "");
    EXPECT_TRUE(ListDir(point.netmail).empty());
  }
}

// The keyword is LOG alone, and its path is taken whole or not at all.
TEST(Log, OnlyLogIsTheKeywordAndALongPathIsNeverCut) {
  {
    PointSetup point(std::string(kStandardConfig) + "LOGLEVEL = 3\nLogFile = zadazi.log\n");
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(point.tree.path() / "3"));
    EXPECT_FALSE(fs::exists(point.tree.path() / "zadazi.log"));
  }
  {
    PointSetup point(std::string(kStandardConfig) + "Log\t = zadazi.log\n");
    EXPECT_EQ(point.Hatch({"myfiles", "files/arc.zip"}).exitCode, 0);
    EXPECT_EQ(LinesOf(ReadBytes(point.tree.path() / "zadazi.log")).size(), 2u);
  }
  {
    // Cut at the line's 255 characters, the path would name logs/xxx...x: another file.
    const std::string longName(260, 'x');
    PointSetup point(ConfigWithLog("logs/" + longName));
    fs::create_directory(point.tree.path() / "logs");
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(AfterBanner(run.output).ends_with(
        " - Line 7 of zadazi.cfg is longer than the 255 characters a line may have: its LOG path would be cut; give a "
        "shorter one\n = Exiting.\n"))
        << run.output;
    EXPECT_TRUE(ListDir(point.tree.path() / "logs").empty());
    EXPECT_TRUE(ListDir(point.netmail).empty());
  }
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

// Memory that runs out once the hatch is whole leaves no room for the end line: the console
// says so, with a line made while there was memory, and the hatch stays.
TEST(Log, AnEndLineThatCannotBeMadeIsSaidOnTheConsole) {
  const RunOptions noMemory{.preload = ZADAZI_NO_MEMORY_AFTER_ERASE};
  if (PointSetup().Hatch({"myfiles", "files/arc.zip"}, noMemory).exitCode != 0) {
    GTEST_SKIP() << "the preloaded library does not run with this build (a sanitized one)";
  }
  PointSetup point(ConfigWithLog("zadazi.log"));
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-k"}, noMemory);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(" \xFE Writing TIC Attach - Done\n - The log \"" + point.tree.str() +
                            "/zadazi.log\" can't be written (no memory left); the run's end is not in it\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(LinesOf(ReadBytes(point.tree.path() / "zadazi.log")).size(), 1u);
  EXPECT_EQ(ListDir(point.outbound), (std::vector<std::string>{"ZV120001.tic", "arc.zip"}));
  EXPECT_EQ(ListDir(point.netmail), (std::vector<std::string>{"2.msg", "3.msg"}));
}

}  // namespace
}  // namespace zadazi::testing
