// The file hashed is the file sent: a file that changes while the run waits for its description
// fails the run, which then leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : ListDir(dir)) contents[name] = ReadBytes(dir / name);
  return contents;
}

// Another file of the archive's size and modification time, so that only its identity differs.
fs::path LookAlike(const PointSetup& point, const std::string& name) {
  const fs::path other = point.files / name;
  WriteBytes(other, std::string(TestArchive().size(), 'o'));
  fs::last_write_time(other, fs::last_write_time(point.archive));
  return other;
}

TEST(SentFile, ChangeWhileWaitingForTheDescriptionFailsTheRun) {
  struct Case {
    const char* what;
    void (*change)(const PointSetup&);
  };
  const Case cases[] = {
      {"changed in place",
       [](const PointSetup& point) {
         std::fstream file(point.archive, std::ios::in | std::ios::out | std::ios::binary);
         file.write("XXXXXXXXXX", 10);
       }},
      {"appended to",
       [](const PointSetup& point) { std::ofstream(point.archive, std::ios::app | std::ios::binary) << "more"; }},
      {"cut short", [](const PointSetup& point) { fs::resize_file(point.archive, 1000); }},
      {"rewritten with its modification time put back",
       [](const PointSetup& point) {
         const auto modified = fs::last_write_time(point.archive);
         WriteBytes(point.archive, std::string(TestArchive().size(), 'r'));
         fs::last_write_time(point.archive, modified);
       }},
      {"replaced by another file",
       [](const PointSetup& point) { fs::rename(LookAlike(point, "new.zip"), point.archive); }},
      {"replaced by a symbolic link",
       [](const PointSetup& point) {
         LookAlike(point, "other.zip");
         fs::remove(point.archive);
         fs::create_symlink("other.zip", point.archive);
       }},
  };
  for (const Case& c : cases) {
    for (const bool kill : {false, true}) {
      const std::string what = std::string(c.what) + (kill ? ", -k" : "");
      PointSetup point;
      WriteBytes(point.outbound / "ZV120001.tic", "an older TIC file");
      WriteBytes(point.netmail / "1.msg", "a waiting message");
      // Written an hour ago, as a file to hatch usually is: a change now shows in its time.
      fs::last_write_time(point.archive, fs::file_time_type::clock::now() - std::chrono::hours(1));
      const auto outboundBefore = Contents(point.outbound);
      const auto netmailBefore = Contents(point.netmail);
      std::string left;  // the file as the change left it
      RunOptions options{.atPrompt = [&] {
        c.change(point);
        left = ReadBytes(point.archive);
      }};
      std::vector<std::string> args{"myfiles", "files/arc.zip"};
      if (kill) args.push_back("-k");
      const RunResult run = point.Hatch(args, options);

      EXPECT_EQ(run.exitCode, 1) << what << ":\n" << run.output;
      EXPECT_TRUE(run.output.ends_with(" - \"" + point.archive.string() +
                                       "\" changed while it was being hatched\n = Exiting.\n = Nothing of this run is left.\n"))
          << what << ":\n" << run.output;
      EXPECT_EQ(ReadBytes(point.archive), left) << what;
      EXPECT_EQ(Contents(point.outbound), outboundBefore) << what;
      EXPECT_EQ(Contents(point.netmail), netmailBefore) << what;
    }
  }
}

// A run that moves the file holds it: another run of it, with -k or without, is refused before
// it writes anything, and so is a -k run of a file another run sends from where it is. (Else
// the second run attaches the file at a path the first then erases.)
TEST(SentFile, ASecondRunOfAFileThatIsMovedIsRefused) {
  struct Case {
    bool firstMoves;
    bool secondMoves;
  };
  const Case cases[] = {{true, true}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.firstMoves ? "-k" : "plain") + ", then " + (c.secondMoves ? "-k" : "plain");
    PointSetup point;
    const auto withKill = [](bool kill) {
      std::vector<std::string> args{"myfiles", "files/arc.zip"};
      if (kill) args.push_back("-k");
      return args;
    };
    RunResult second;
    std::vector<std::string> outboundMeanwhile;
    std::vector<std::string> netmailMeanwhile;
    const RunResult first = point.Hatch(withKill(c.firstMoves), {.atPrompt = [&] {
      second = point.Hatch(withKill(c.secondMoves));
      outboundMeanwhile = ListDir(point.outbound);
      netmailMeanwhile = ListDir(point.netmail);
    }});
    EXPECT_EQ(second.exitCode, 1) << what << ":\n" << second.output;
    EXPECT_TRUE(second.output.ends_with(" - \"" + point.archive.string() +
                                        "\" is being hatched by another run; hatch it again once that one has "
                                        "ended\n = Exiting.\n = Nothing of this run is left.\n"))
        << what << ":\n" << second.output;
    EXPECT_TRUE(outboundMeanwhile.empty()) << what;
    EXPECT_TRUE(netmailMeanwhile.empty()) << what;
    EXPECT_EQ(first.exitCode, 0) << what << ":\n" << first.output;
    EXPECT_EQ(ListDir(point.netmail).size(), 2u) << what;
    EXPECT_EQ(fs::exists(point.archive), !c.firstMoves) << what;
  }
}

}  // namespace
}  // namespace zadazi::testing
