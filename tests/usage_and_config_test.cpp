// The usage screen, the configuration file's problems and the area lookup, as the user sees them.
#include <gtest/gtest.h>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

// Each test builds a PointSetup, calls its Hatch with the command's arguments and compares the
// console text and exit code of the RunResult. Where the whole text matters, AfterBanner drops the
// banner and the rest must match exactly, so wording, order and blank lines all count. The usage
// text here is held as the raw bytes the run prints without a UTF-8 locale; a change to the screen
// has to be made here and in the converted lines of the Utf8 test.
const std::string kUsage =
    "Use:\n"
    "    ZADAZI.EXE area path [-k]\n"
    "               area - \xA0p\xA5\xA0\xE2\xA0\xA3;\n"
    "               path - \xA8\xAC\xEF \xE4\xA0\xA9\xAB\xA0 (\xAC\xAE\xA6\xAD\xAE \xAF\xAE\xAB\xAD\xAE\xA5);\n"
    "               -k   - \xE3\xA4\xA0\xAB\xEF\xE2\xEC \xE4\xA0\xA9\xAB \xAF\xAE\xE1\xAB\xA5 "
    "\xAF\xAE\xE1\xEB\xAB\xAA\xA8;\n"
    "\n";

// Kept apart from the completion line because problems found in lines of the file are printed
// between the two.
const std::string kReading = " \xFE Reading CFG...\n";
const std::string kComplete = " \xFE Reading CFG complete.\n";

TEST(Usage, WrongArgumentCountsShowTheUsageScreenAndTouchNothing) {
  // No argument, one and four: both sides of the two or three that the usage line allows. Asking
  // wrongly ends with 0, unlike the failures below.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"myfiles"}, {"myfiles", "arc.zip", "-k", "extra"}}) {
    // A new setup for each case, so the empty directories checked below speak for this run alone.
    PointSetup point;
    const RunResult run = point.Hatch(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(AfterBanner(run.output), kUsage) << args.size() << " arguments";
    EXPECT_TRUE(ListDir(point.netmail).empty());
    EXPECT_TRUE(ListDir(point.outbound).empty());
  }
}

// One argument is enough to bring up the usage screen. The "p" in the area line is a plain ASCII
// letter in the bytes above too, so conversion leaves it as it is; typing the Cyrillic letter here
// would make the search fail.
TEST(Usage, Utf8LocaleShowsTheTextConverted) {
  PointSetup point;
  const RunResult run = point.Hatch({"myfiles"}, {.locale = "C.UTF-8"});
  EXPECT_NE(run.output.find("               area - аpеатаг;\n"), std::string::npos);
  EXPECT_NE(run.output.find("               path - имя файла (можно полное);\n"), std::string::npos);
  EXPECT_NE(run.output.find("               -k   - удалять файл после посылки;\n"), std::string::npos);
}

TEST(Config, MissingFileEndsTheRunWithOne) {
  PointSetup point;
  std::filesystem::remove(point.tree.path() / "zadazi.cfg");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 1);
  // The reading line comes out before the file is found missing, and the completion line never
  // follows.
  EXPECT_EQ(AfterBanner(run.output), kReading + " - No configuration file!\n = Exiting.\n");
}

TEST(Config, BadLinesAreReportedAndSkipped) {
  PointSetup point(
      "ADDRESS = 2:123/45.6\r\n"
      "NETMAIL = netmail\r\n"
      "OUTBOUND = outbound\r\n"
      "ADDRESS\r\n"                     // 4: no "="
      "   \r\n"                         // 5: blanks only
      " ADDRESS = 1:2/3\r\n"            // 6: not a keyword line, silently ignored
      "FECHO = TEST,SECRET\r\n"         // 7: one comma
      "FECHO = A,SECRET,C\r\n"          // 8: two commas
      "FECHO = NOCOMMA\r\n"             // 9
      "; FECHO = comment\r\n"           // 10
      "FECHO MINE,SECRET,2:123/45,Me\r\n"  // 11: no "=", still no password shown
      "FECHO = myfiles,secret,2:123/45,Boss Node\r\n");
  const RunResult run = point.Hatch({"nothere", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(AfterBanner(run.output), kReading +
                                         " - Error in line 4), in string: \"ADDRESS\"\n = Line Skiped\n"
                                         " - Error in line 5), in string: \"   \"\n = Line Skiped\n"
                                         " - Error in line 7), in string: \"TEST?***\"\n = Line Skiped\n"
                                         " - Error in line 8), in string: \"A?***?C\"\n = Line Skiped\n"
                                         " - Error in line 9), in string: \"NOCOMMA\"\n = Line Skiped\n"
                                         " - Error in line 11), in string: \"FECHO MINE,***,2:123/45,Me\"\n"
                                         " = Line Skiped\n" +
                                         kComplete +
                                         " - Error: Couldn't find area \"NOTHERE\" in cfg\n = Exiting.\n");
  // Searches the whole output, banner included, and still catches a leak if the expected text
  // above is edited wrongly.
  EXPECT_EQ(run.output.find("SECRET"), std::string::npos) << "a password reached the console";
}

// A misspelt area is a failure: a script must not be told that the file was hatched.
TEST(Config, AreaNotFoundWritesNothingAndFails) {
  PointSetup point;
  const RunResult run = point.Hatch({"otherarea", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 1);
  // The area was typed in small letters and is reported in capitals.
  EXPECT_EQ(AfterBanner(run.output), kReading + kComplete +
                                         " - Error: Couldn't find area \"OTHERAREA\" in cfg\n = Exiting.\n");
  EXPECT_TRUE(ListDir(point.netmail).empty());
  EXPECT_TRUE(ListDir(point.outbound).empty());
}

// Settings the run cannot do without stop it once the file has been read.
TEST(Config, UnusableSettingsStopTheRun) {
  // With the slash in front of it the outbound is 71 characters long before any file name is
  // added.
  const std::string longDir(70, 'd');
  struct Case {
    const char* what;
    std::string config;
    // Text the message must contain: the keyword of the setting, or the refused address in its
    // quotes.
    std::string problem;
  } cases[] = {
      {"no address", "NETMAIL = n\nOUTBOUND = o\nFECHO = myfiles,pw,2:123/45,Boss\n", "ADDRESS"},
      {"address without zone", "ADDRESS = 123/45.6\nNETMAIL = n\nOUTBOUND = o\nFECHO = myfiles,pw,2:123/45,Boss\n",
       "\"123/45.6\""},
      {"no netmail", "ADDRESS = 2:123/45.6\nOUTBOUND = o\nFECHO = myfiles,pw,2:123/45,Boss\n", "NETMAIL"},
      {"empty outbound", "ADDRESS = 2:123/45.6\nNETMAIL = n\nOUTBOUND =   \nFECHO = myfiles,pw,2:123/45,Boss\n",
       "OUTBOUND"},
      {"long outbound", "ADDRESS = 2:123/45.6\nNETMAIL = n\nOUTBOUND = /" + longDir + "\nFECHO = myfiles,pw,2:123/45,Boss\n",
       "OUTBOUND"},
  };
  for (const Case& c : cases) {
    PointSetup point(c.config);
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
    EXPECT_EQ(run.exitCode, 1) << c.what;
    const std::string shown = AfterBanner(run.output);
    // The problem has to follow the completion line directly, which shows that these settings are
    // judged after reading and not reported as bad lines.
    EXPECT_TRUE(shown.starts_with(kReading + kComplete + " - ")) << c.what << ":\n" << shown;
    EXPECT_NE(shown.find(c.problem), std::string::npos) << c.what << ":\n" << shown;
    EXPECT_TRUE(shown.ends_with("\n = Exiting.\n")) << c.what << ":\n" << shown;
  }
}

TEST(Config, MalformedUplinkAddressOfTheAreaStopsTheRun) {
  // The added area's address has no zone, yet the line has all its commas and is read without
  // complaint; the address is judged when the area is chosen.
  PointSetup point(std::string(kStandardConfig) + "FECHO = other,pw,123/45,Misread Node\n");
  const RunResult run = point.Hatch({"other", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find(" - Uplink address \"123/45\""), std::string::npos) << run.output;
  EXPECT_TRUE(ListDir(point.outbound).empty());
  // Areas that are not used are not judged.
  EXPECT_EQ(point.Hatch({"myfiles", "files/arc.zip"}).exitCode, 0);
}

TEST(Config, TooManyAreasKeepsTheFirstHundred) {
  std::string config = kStandardConfig;  // myfiles is on line 6
  for (int i = 1; i <= 100; ++i) config += "FECHO = area" + std::to_string(i) + ",pw,2:123/45,Boss\n";
  PointSetup point(config);
  // This run gets past the lookup and is given a line of input; the one for area100 ends at the
  // lookup and needs none. The skipped area is only reported, so the exit code stays 0.
  const RunResult first = point.Hatch({"area99", "files/arc.zip"}, {.input = "x\n"});
  EXPECT_NE(first.output.find(" - Too many areas (100 at most), line 106 skipped\n"), std::string::npos);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.output.find("Couldn't find"), std::string::npos);
  const RunResult dropped = point.Hatch({"area100", "files/arc.zip"});
  EXPECT_NE(dropped.output.find("Couldn't find area \"AREA100\""), std::string::npos);
}

}  // namespace
}  // namespace zadazi::testing
