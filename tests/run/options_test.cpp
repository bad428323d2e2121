// The options after the area and the file: -d, -l, -r and -n, alone and together, the
// FILE_ID.DIZ inside archives of every kind, and what is refused before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "message_check.h"
#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;

const std::string kArchives = ZADAZI_ARCHIVE_FIXTURES;

// The FILE_ID.DIZ of the archives below: code page 866, as this network writes them.
const std::string kDizFirst = "\x8D\xAE\xA4\xAB\xA8\xE1\xE2 \xA7\xAE\xAD\xEB 2, \xA4\xA5\xAD\xEC 003";  // "Нодлист зоны 2, день 003"
const std::string kDiz = kDizFirst + "\r\nWeekly, for points\r\n";

std::string TicOf(const PointSetup& point) { return ReadBytes(point.outbound / "ZV120001.tic"); }

// Every file under the tree with its bytes: a run that writes nothing leaves it equal.
std::map<std::string, std::string> Snapshot(const fs::path& tree) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    const std::string name = fs::relative(entry.path(), tree).string();
    files[name] = entry.is_regular_file() ? ReadBytes(entry.path()) : "<directory>";
  }
  return files;
}

// Makes an archive of dir's FILE_ID.DIZ with a Debian tool; false when the tool is missing.
bool MakeArchive(const fs::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

TEST(Options, EachAloneAndTogether) {
  struct Case {
    std::vector<std::string> options;
    std::string ticLines;  // the TIC file's lines from File to Size
    std::string shown;     // a console line
  };
  const std::string typed = "File arc.zip\r\nDesc A test file\r\n";
  const Case cases[] = {
      {{"-d", "Given on the command line"}, "File arc.zip\r\nDesc Given on the command line\r\n",
       " \xFE Description: Given on the command line\n"},
      {{"-D", ""}, "File arc.zip\r\nDesc \r\n", " \xFE Description: \n"},
      {{"-d", "@desc.txt"}, "File arc.zip\r\nDesc First line of the file\r\n", " \xFE Description: First line"},
      {{"-r", "ARC.*"}, "File arc.zip\r\nReplaces ARC.*\r\nDesc A test file\r\n", " ? Description: A test file\n"},
      {{"-l", "@long.txt"}, typed + "LDesc Line one\r\nLDesc \r\nLDesc Line three\r\n",
       " \xFE Long description: 3 lines from \"long.txt\"\n"},
      {{"-r", "arc.zip", "-l", "@long.txt", "-k", "-d", "-dash first"},
       "File arc.zip\r\nReplaces arc.zip\r\nDesc -dash first\r\nLDesc Line one\r\nLDesc \r\nLDesc Line three\r\n",
       " \xFE Copying 3000 bytes - Done.\n"},
      {{"-d", "Ends the options", "--"}, "File arc.zip\r\nDesc Ends the options\r\n", ""},
  };
  for (const Case& c : cases) {
    PointSetup point;
    WriteBytes(point.tree.path() / "desc.txt", "First line of the file\nSecond line\n");
    WriteBytes(point.tree.path() / "long.txt", "Line one\r\n\r\nLine three\r\n");
    std::vector<std::string> args = {"myfiles", "files/arc.zip"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string what = ::testing::PrintToString(c.options);
    const RunResult run = point.Hatch(args);
    ASSERT_EQ(run.exitCode, 0) << what << run.output;
    EXPECT_NE(TicOf(point).find("\r\n" + c.ticLines + "Size 3000\r\n"), std::string::npos) << what << TicOf(point);
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << what << run.output;
    // A description given is never asked for.
    const bool given = std::find(c.options.begin(), c.options.end(), "-d") != c.options.end() ||
                       std::find(c.options.begin(), c.options.end(), "-D") != c.options.end();
    if (given) {
      EXPECT_EQ(run.output.find(" ? Description"), std::string::npos) << what;
    }
  }
}

// After "--" the file may look like an option.
TEST(Options, EndOfOptionsLetsTheFileLookLikeOne) {
  PointSetup point;
  WriteBytes(point.tree.path() / "-n.zip", "a file whose name starts with a dash");
  const RunResult run = point.Hatch({"myfiles", "--", "-n.zip", "-d", "x"});
  EXPECT_EQ(run.exitCode, 1) << "-d after -- is a second file";
  const RunResult ended = point.Hatch({"myfiles", "--", "-n.zip"});
  EXPECT_EQ(ended.exitCode, 0) << ended.output;
  EXPECT_NE(TicOf(point).find("\r\nFile -n.zip\r\n"), std::string::npos);
}

TEST(Options, GoldenTicFileWithReplacesAndLongDescription) {
  PointSetup point;
  WriteBytes(point.tree.path() / "long.txt", "Line one\r\n\r\nLine three\r\n");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip", "-d", "Weekly file", "-r", "ARC.*", "-l", "@long.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(TicMatches(TicOf(point), Golden("options.ZV120001.tic", point.tree)));
}

// The FILE_ID.DIZ, named in any case, from archives the tests make with Debian's tools and
// from the small ones kept in tests/archives (rar and lha, which Debian has no free tool to make).
TEST(Options, FileIdDizFromEveryArchiveFormat) {
  struct Case {
    std::string archive;
    std::string command;  // makes it from FILE_ID.DIZ (or file_id.diz) in the directory
  };
  const Case cases[] = {
      {"diz.zip", "zip -q diz.zip README.TXT file_id.diz"},
      {"diz.7z", "7z a -bd diz.7z README.TXT FILE_ID.DIZ"},
      {"diz.tgz", "tar czf diz.tgz README.TXT ./FILE_ID.DIZ"},
      {"diz.rar", ""},
      {"diz.lzh", ""},
  };
  for (const Case& c : cases) {
    PointSetup point;
    const fs::path made = point.tree.path() / "made";
    fs::create_directory(made);
    WriteBytes(made / "README.TXT", "read me\r\n");
    WriteBytes(made / (c.archive == "diz.zip" ? "file_id.diz" : "FILE_ID.DIZ"), kDiz);
    if (c.command.empty()) {
      fs::copy_file(kArchives + "/" + c.archive, point.files / c.archive);
    } else if (!MakeArchive(made, c.command)) {
      ADD_FAILURE() << "can't make " << c.archive << " (" << c.command << "): install zip and p7zip-full";
      continue;
    } else {
      fs::copy_file(made / c.archive, point.files / c.archive);
    }
    const RunResult run = point.Hatch({"myfiles", "files/" + c.archive, "-d", "@DIZ", "-l", "@diz"});
    ASSERT_EQ(run.exitCode, 0) << c.archive << run.output;
    EXPECT_NE(TicOf(point).find("\r\nDesc " + kDizFirst + "\r\nLDesc " + kDizFirst + "\r\nLDesc Weekly, for points\r\n"),
              std::string::npos)
        << c.archive << TicOf(point);
  }
}

// Each refused before anything is written, the file left where it is.
TEST(Options, RefusalsWriteNothing) {
  // The file hatched: a rar archive with a FILE_ID.DIZ, none, a long first line, or no archive.
  enum Archive { withDiz, withoutDiz, longLine, truncated, noArchive };
  struct Case {
    std::vector<std::string> options;
    std::string problem;
    std::string locale = "C";
    Archive archive = withDiz;
  };
  const std::string rar = "files/diz.rar";
  const Case cases[] = {
      {{"-d", "x", "-d", "y"}, "\"-d\" is given twice"},
      {{"-r", "a", "-R", "b"}, "\"-R\" is given twice"},
      {{"-n", "-n"}, "\"-n\" is given twice"},
      {{"-d"}, "\"-d\" needs its value: -d TEXT, @PATH or @DIZ"},
      {{"-l"}, "\"-l\" needs its value: -l @PATH or @DIZ"},
      {{"-r"}, "\"-r\" needs its value: -r MASK"},
      {{"-l", "a long text"}, "-l takes @PATH or @DIZ, the file whose lines are the long description: \"a long text\""},
      {{"-d", "@"}, "-d @ needs the file's path: -d @PATH"},
      {{"-d", "@missing.txt"}, "Can't read the description file \"missing.txt\": there is no such file"},
      {{"-l", "@files"}, "Can't read the description file \"files\": it is a directory"},
      {{"-d", "@empty.txt"}, "No description: \"empty.txt\" holds no line"},
      {{"-d", std::string(81, 'x')}, "The description is longer than the 80 bytes of a TIC file's line; it is never cut"},
      {{"-d", "caf\xC3\xA9"}, "The description holds a character code page 866 lacks: U+00E9, after \"caf\"", "C.UTF-8"},
      {{"-l", "@lines51.txt"}, "The long description in \"lines51.txt\" has 51 lines, more than the 50 a TIC file takes"},
      {{"-l", "@long81.txt"}, "Line 2 of \"long81.txt\" is longer than the 80 bytes of a TIC file's line; it is never cut"},
      {{"-d", "@DIZ"}, "\"" + rar + "\" is not an archive, so it holds no FILE_ID.DIZ (Unrecognized archive format)",
       "C", noArchive},
      {{"-d", "@DIZ"}, "The archive \"" + rar + "\" holds no FILE_ID.DIZ", "C", withoutDiz},
      {{"-l", "@DIZ"}, "The archive \"" + rar + "\" can't be read: ", "C", truncated},
      {{"-d", "@DIZ"}, "Line 1 of FILE_ID.DIZ in \"" + rar + "\" is longer than the 80 bytes", "C", longLine},
      {{"-r", "dir/arc.zip"}, "The mask of -r is a file name without a path: \"dir/arc.zip\""},
      {{"-r", "ARC *.ZIP"}, "The mask of -r holds a blank: \"ARC *.ZIP\""},
      {{"-r", ""}, "-r needs a file name or mask: -r NODELIST.*"},
  };
  const std::string goodRar = ReadBytes(kArchives + "/diz.rar");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PointSetup point;
    WriteBytes(point.tree.path() / "empty.txt", "");
    std::string lines51;
    for (int line = 1; line <= 51; ++line) lines51 += "line " + std::to_string(line) + "\n";
    WriteBytes(point.tree.path() / "lines51.txt", lines51);
    WriteBytes(point.tree.path() / "long81.txt", "fits\n" + std::string(81, 'y') + "\n");
    std::string archive = goodRar;
    if (c.archive == noArchive) archive = TestArchive();
    if (c.archive == withoutDiz) archive = ReadBytes(kArchives + "/nodiz.rar");
    if (c.archive == truncated) archive.resize(archive.size() - 20);  // in the DIZ's data
    if (c.archive == longLine) archive = ReadBytes(kArchives + "/long.rar");
    WriteBytes(point.files / "diz.rar", archive);
    std::vector<std::string> args = {"myfiles", rar};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto before = Snapshot(point.tree.path());
    const RunResult run = point.Hatch(args, {.locale = c.locale});
    EXPECT_EQ(run.exitCode, 1) << i << ": " << c.problem << run.output;
    std::string problem = c.problem;
    const std::string fullPath = (point.files / "diz.rar").string();
    for (std::size_t at = problem.find(rar); at != std::string::npos; at = problem.find(rar, at + fullPath.size())) {
      problem.replace(at, rar.size(), fullPath);
    }
    EXPECT_NE(run.output.find(" - " + problem), std::string::npos) << i << ":\n" << run.output;
    EXPECT_NE(run.output.find("\n = Exiting.\n"), std::string::npos) << i;
    EXPECT_EQ(Snapshot(point.tree.path()), before) << i << ": " << c.problem;
  }
}

// The Path line's time, which is now, masked for a comparison with a golden console.
std::string MaskedPathTime(const std::string& console) {
  return std::regex_replace(console, std::regex(R"((\n   Path [^ ]+) [0-9]+ [^\n]+ UTC\n)"), "$1 TIME UTC\n");
}

// A dry run checks all a real run does and shows what it would write but the password; the tree
// stays as it was, the log too.
TEST(DryRun, ShowsTheHatchAndWritesNothing) {
  PointSetup point(std::string(kStandardConfig) + "LOG = zadazi.log\n");
  WriteBytes(point.netmail / "1.msg", "");
  WriteBytes(point.tree.path() / "long.txt", "Line one\r\nLine two\r\n");
  WriteBytes(point.outbound / ".zadazi-99999-0123456789abcdef.tmp", "an ended run's");  // a real run removes it
  const auto before = Snapshot(point.tree.path());
  const RunResult run =
      point.Hatch({"myfiles", "files/arc.zip", "-n", "-k", "-r", "ARC.*", "-l", "@long.txt"}, {.input = "Weekly\n"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(MaskedPathTime(AfterBanner(run.output)), Golden("dry_run.console", point.tree));
  EXPECT_EQ(run.output.find("SECRET"), std::string::npos) << "the area's password on the console";
  EXPECT_EQ(Snapshot(point.tree.path()), before);
}

// Where a real run stops, a dry run stops alike, with the same exit code and lines.
TEST(DryRun, EndsAsTheRealRunWould) {
  struct Case {
    std::vector<std::string> args;
    std::string config = kStandardConfig;
  };
  const Case cases[] = {
      {{"nosuch", "files/arc.zip"}},
      {{"myfiles", "files/missing.zip"}},
      {{"myfiles", "files/arc.zip", "-d", "@DIZ"}},
      {{"myfiles", "files/arc.zip"}, "ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = nowhere\nFECHO = myfiles,pw,2:123/45,B\n"},
  };
  for (const Case& c : cases) {
    PointSetup real(c.config), dry(c.config);
    std::vector<std::string> dryArgs = c.args;
    dryArgs.push_back("-n");
    const RunResult realRun = real.Hatch(c.args);
    const RunResult dryRun = dry.Hatch(dryArgs);
    EXPECT_NE(realRun.exitCode, 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(dryRun.exitCode, realRun.exitCode) << ::testing::PrintToString(c.args);
    std::string shown = realRun.output;
    for (std::size_t at = shown.find(real.tree.suffix()); at != std::string::npos; at = shown.find(real.tree.suffix())) {
      shown.replace(at, real.tree.suffix().size(), dry.tree.suffix());
    }
    EXPECT_EQ(dryRun.output, shown) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace zadazi::testing
