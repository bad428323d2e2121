// Names, settings and descriptions that try to break a line of the TIC file, a message or the
// console, or to be cut into something else: each case and what the run must do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Where the run starts.
enum class Start { pointRoot, controlDirectory, removedDirectory };

// One run and what it must do. Cases() names the members it sets, and C++ wants those in the order
// declared here, so a new member goes where no existing initializer has to be reordered. A member
// left out keeps its default, which for the strings without one is empty and turns that check or
// setup step off.
struct Case {
  const char* what;
  std::string config;  // zadazi.cfg; the standard one when empty
  std::vector<std::string> args;
  int exitCode;
  // Each part is looked for on its own, so a varying stretch can be left out between two parts,
  // such as the byte count that "/proc/version" gave. Their order is not checked.
  std::vector<std::string> shown;     // parts of the console output
  std::string hidden;                 // must not reach the console
  // Looked at when exitCode is 0; a refused run must leave no TIC file at all.
  std::vector<std::string> ticLines;  // lines the TIC file holds (the run hatched)
  std::string input = "A test file\n";
  std::string fileToMake;  // a file of that name is put into files/ first
  Start start = Start::pointRoot;
  // Decides how an unprintable byte is expected on the console: the cases in "C" show it as "?",
  // those in "C.UTF-8" as an escape such as \xC2.
  std::string locale = "C";
  std::pair<std::string, std::string> link;  // a symbolic link put into files/ first, and its target
};

std::string WithArea(const std::string& fecho) { return std::string(kStandardConfig) + fecho + "\n"; }

std::string LongConfig() {
  std::string config = kStandardConfig;
  // Six standard lines and 65,530 of these make 65,536. At two bytes each they add 131,060 bytes,
  // well below the 1 MiB at which HugeConfig()'s case expects a refusal.
  for (int i = 0; i < 65530; ++i) config += ";\n";
  // A line number kept in 16 bits would wrap and be reported as 1 here.
  return config + "ADDRESS\n";  // line 65,537
}

// A valid configuration, then a mebibyte of line ends: it would all be read into memory.
std::string HugeConfig() { return kStandardConfig + std::string(1024 * 1024, '\n'); }

std::vector<Case> Cases() {
  // 27 characters, of which the first 20 are "FILES.ANNOUNCE.NEWS.", a tag that another case
  // configures as an area of its own. A program that cut the long tag instead of refusing it would
  // hatch into that area.
  const std::string longTag = "FILES.ANNOUNCE.NEWS.UKRAINE";
  // Some literals are split, as in "a\x01" "b", because a hex escape takes in all hex digits that
  // follow: "\x01b" would be the single byte 0x1B. The configuration with a NUL needs the s
  // suffix, since a plain literal would end at the NUL when made into a string.
  return {
      // The file to hatch.
      {.what = "line ends and a tab in the file name",
       .args = {"myfiles", "files/new.zip\r\nReplaces\t*.*"},
       .exitCode = 1,
       .shown = {" - File path holds a control character: \"files/new.zip??Replaces?*.*\"\n = Exiting.\n"},
       .fileToMake = "new.zip\r\nReplaces\t*.*"},
      {.what = "^A, ^Z and DEL in the file name",
       .args = {"myfiles", "files/a\x01" "b\x1A\x7F.zip"},
       .exitCode = 1,
       .shown = {"File path holds a control character: \"files/a?b??.zip\""},
       .fileToMake = "a\x01" "b\x1A\x7F.zip"},
      {.what = "an escape in the current directory's name",
       .args = {"myfiles", "arc.zip"},
       .exitCode = 1,
       .shown = {"File path holds a control character: \"", "/cur?[2J/arc.zip\""},
       .start = Start::controlDirectory},
      {.what = "a relative path when the current directory is gone",
       .args = {"myfiles", "arc.zip"},
       .exitCode = 1,
       .shown = {" - The current directory can't be found; give the file's full path: \"arc.zip\"\n"},
       .start = Start::removedDirectory},
      // Files a mailer would not find, or send with other bytes than the CRC is of.
      {.what = "a file of /proc, larger than its size",
       .args = {"myfiles", "/proc/version"},
       .exitCode = 1,
       .shown = {" - \"/proc/version\" gave ", " bytes, but its size is 0: a mailer would send other bytes"}},
      {.what = "a path through /proc/self",
       .args = {"myfiles", "/proc/self/cwd/files/arc.zip"},
       .exitCode = 1,
       .shown = {" - \"/proc/self/cwd/files/arc.zip\" leads through /dev/stdin, /dev/fd or /proc"}},
      {.what = "a link to standard input",
       .args = {"myfiles", "files/in.zip"},
       .exitCode = 1,
       .shown = {"/files/in.zip\" leads through /dev/stdin, /dev/fd or /proc"},
       .link = {"in.zip", "/dev/fd/0"}},
      {.what = "OUTBOUND through /proc/self",
       .config = "ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = /proc/self/cwd/outbound\n"
                 "FECHO = myfiles,pw,2:123/45,B\n",
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 1,
       .shown = {" - OUTBOUND directory leads through /dev/fd or /proc"}},
      {.what = "zadazi.cfg over 1 MiB",
       .config = HugeConfig(),
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 1,
       .shown = {" - zadazi.cfg \"", "/zadazi.cfg\" is larger than 1 MiB"}},
      // A name that would steer a UTF-8 terminal: U+009B is CSI, as ESC [ is.
      {.what = "a C1 control in a file name on a UTF-8 console",
       .args = {"myfiles", "files/a\xC2\x9B" "2Jb.zip"},
       .exitCode = 1,
       .shown = {"/files/a\\xC2\\x9B2Jb.zip\": there is no such file"},
       .hidden = "\xC2\x9B",
       .locale = "C.UTF-8"},
      {.what = "a name that is not UTF-8 on a UTF-8 console",
       .args = {"myfiles", "files/caf\xE9.zip"},
       .exitCode = 1,
       .shown = {"/files/caf\\xE9.zip\": there is no such file"},
       .hidden = "\xE9",
       .locale = "C.UTF-8"},
      // Directories.
      {.what = "NUL in NETMAIL",
       .config = "ADDRESS = 2:123/45.6\nNETMAIL = net\0mail\nOUTBOUND = outbound\nFECHO = myfiles,pw,2:123/45,B\n"s,
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 1,
       .shown = {" - NETMAIL directory holds a control character: \"", "/net?mail/\"\n"}},
      {.what = "tab in OUTBOUND",
       .config = "ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = out\tbound\nFECHO = myfiles,pw,2:123/45,B\n",
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 1,
       .shown = {" - OUTBOUND directory holds a control character: \"", "/out?bound/\"\n"}},
      // Texts: control bytes become blanks.
      {.what = "control bytes in the description",
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 0,
       .ticLines = {"Desc new files  [2J "},
       .input = "new\tfiles\x01\x1B[2J\x7F\n"},
      {.what = "control bytes in the settings",
       .config = "ADDRESS = 2:123/45.6\x01\nSYSOP = Point\x1B Operator\nNETMAIL = netmail\nOUTBOUND = outbound\n"
                 "FECHO = my\x7F" "files,sec\tret,2:123/45,Boss\x1BNode\n",
       .args = {"my files", "files/arc.zip"},
       .exitCode = 0,
       .ticLines = {"AREA MY FILES", "Origin 2:123/45.6 ", "To Boss Node, 2:123/45", "Pw SEC RET"}},
      // Tags and passwords that would be cut.
      {.what = "a tag of 21 characters or more on the command line",
       .config = WithArea("FECHO = files.announce.news.,pw,2:123/45,Boss"),
       .args = {longTag, "files/arc.zip"},
       .exitCode = 1,
       .shown = {" - Area tag too long (20 characters at most): \"" + longTag + "\"\n = Exiting.\n"}},
      {.what = "a tag of 20 characters",
       .config = WithArea("FECHO = files.announce.news.,pw,2:123/45,Boss"),
       .args = {"Files.Announce.News.", "files/arc.zip"},
       .exitCode = 0,
       .ticLines = {"AREA FILES.ANNOUNCE.NEWS."}},
      {.what = "a tag of 21 characters or more in a FECHO line",
       .config = WithArea("FECHO = " + longTag + ",pw,2:123/45,Boss"),
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 0,
       .shown = {" - Area tag too long (20 characters at most) in line 7: \"" + longTag + ",***\"\n = Line Skiped\n"}},
      {.what = "a password of 27 characters",
       .config = WithArea("FECHO = other,Password27CharactersLong1234,2:123/45,Boss"),
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 0,
       .shown = {" - Password too long (20 characters at most) in line 7: \"other,***\"\n = Line Skiped\n"},
       .hidden = "Password27"},
      // Reported lines never show the password.
      {.what = "a FECHO line with blanks between its fields",
       .config = WithArea("FECHO = PNTFILES PASSW4 2:5020/1234 Boss"),
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 0,
       .shown = {" - Error in line 7), in string: \"PNTFILES ***\"\n"},
       .hidden = "PASSW4"},
      {.what = "a FECHO line without \"=\"",
       .config = WithArea("FECHOX PASSW9"),
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 0,
       .shown = {" - Error in line 7), in string: \"FECHOX ***\"\n"},
       .hidden = "PASSW9"},
      // Line numbers.
      {.what = "a bad line after 65,536 lines",
       .config = LongConfig(),
       .args = {"myfiles", "files/arc.zip"},
       .exitCode = 0,
       .shown = {" - Error in line 65537), in string: \"ADDRESS\"\n"}},
  };
}

// The TIC file holds exactly its lines, each ended by CR LF and holding no other control byte.
void ExpectWholeLines(const std::string& tic, const char* what) {
  // Counts line ends, not line starts, so a last line without its CR LF is missing from the total.
  int lines = 0;
  for (std::size_t at = 0; at < tic.size(); ++at) {
    // Where char is signed, a byte from 0x80 up would be negative and wrongly pass for a control
    // byte below 0x20.
    const auto byte = static_cast<unsigned char>(tic[at]);
    // A CR counts just with its LF; a lone CR or a lone LF falls to the other branch and fails
    // there. The bound is tested first, so a CR at the very end is not paired with a byte past it.
    if (byte == '\r' && at + 1 < tic.size() && tic[at + 1] == '\n') {
      ++lines;
      // Steps over the LF, which would otherwise be examined next and reported as a control byte.
      ++at;
    } else {
      EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << what << ": byte " << int(byte) << " at " << at;
    }
  }
  // Catches what the byte check can't: a smuggled line with a proper CR LF looks well formed but
  // makes the count 13.
  EXPECT_EQ(lines, 12) << what;
}

TEST(UnsafeInput, NoNameSettingOrDescriptionBreaksALine) {
  for (const Case& c : Cases()) {
    // Made anew for each case, so that the directory checks below see the traces of one run.
    PointSetup point(c.config.empty() ? kStandardConfig : c.config);
    // The file really exists under its odd name, so a refusal can't be put down to a missing file.
    if (!c.fileToMake.empty()) WriteBytes(point.files / c.fileToMake, "x");
    // The pair holds name, then target, while create_symlink takes the target first.
    if (!c.link.first.empty()) fs::create_symlink(c.link.second, point.files / c.link.first);
    fs::path dir = point.tree.path();
    if (c.start != Start::pointRoot) {
      // "gone" has to exist at first: the child enters its directory and then removes it before it
      // starts the program.
      dir /= c.start == Start::controlDirectory ? "cur\x1B[2J" : "gone";
      fs::create_directory(dir);
    }
    // Not done for "gone", because rmdir fails on a directory that isn't empty and the child would
    // then exit with 125 before the program starts.
    if (c.start == Start::controlDirectory) WriteBytes(dir / "arc.zip", "x");
    // Listed after the setup above, so that its own files and directories don't count as left by
    // the run.
    const std::vector<std::string> before = ListDir(point.tree.path());
    const RunResult run = RunZadazi(
        dir, c.args, {.input = c.input, .locale = c.locale, .removeDirectory = c.start == Start::removedDirectory});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ":\n" << run.output;
    for (const std::string& part : c.shown) {
      EXPECT_NE(run.output.find(part), std::string::npos) << c.what << ": no " << part << " in\n" << run.output;
    }
    if (!c.hidden.empty()) {
      EXPECT_EQ(run.output.find(c.hidden), std::string::npos) << c.what << ": shown\n" << run.output;
    }
    if (c.exitCode != 0) {
      EXPECT_TRUE(ListDir(point.outbound).empty()) << c.what;
      EXPECT_TRUE(ListDir(point.netmail).empty()) << c.what;
      // With removedDirectory the run's own setup takes "gone" away, so the listing from before
      // could not match.
      if (c.start == Start::pointRoot) {
        EXPECT_EQ(ListDir(point.tree.path()), before) << c.what;
      }
      continue;
    }
    // A missing file reads as empty, which then shows up as 0 lines instead of 12.
    const std::string tic = ReadBytes(point.outbound / "ZV120001.tic");
    ExpectWholeLines(tic, c.what);
    for (const std::string& line : c.ticLines) {
      // With the CR LF included, the end of the line is checked too, trailing blanks and all: the
      // input "new\tfiles\x01\x1B[2J\x7F" must give "Desc new files  [2J ", with one blank for
      // each control byte.
      EXPECT_NE(tic.find(line + "\r\n"), std::string::npos) << c.what << ": no " << line << " in\n" << tic;
    }
  }
}

}  // namespace
}  // namespace zadazi::testing
