// The usage screen, the configuration file's problems and the area lookup, as the user sees them.
#include <gtest/gtest.h>

#include <functional>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

// The expected screen byte for byte, for a run with no UTF-8 locale asked for. Letters outside
// ASCII are written as escapes, so the encoding this source is saved in can't change them;
// Utf8LocaleShowsTheTextConverted looks for three of the same lines in converted form.
const std::string kUsage =
    "Use:\n"
    "    zadazi area path [-k] [-n] [-d text|@path|@DIZ] [-l @path|@DIZ] [-r mask]\n"
    "               area - \xA0p\xA5\xA0\xE2\xA0\xA3;\n"
    "               path - \xA8\xAC\xEF \xE4\xA0\xA9\xAB\xA0 (\xAC\xAE\xA6\xAD\xAE \xAF\xAE\xAB\xAD\xAE\xA5);\n"
    "               -k   - \xE3\xA4\xA0\xAB\xEF\xE2\xEC \xE4\xA0\xA9\xAB \xAF\xAE\xE1\xAB\xA5 "
    "\xAF\xAE\xE1\xEB\xAB\xAA\xA8;\n"
    "               -n   - \xAF\xE0\xAE\xA1\xAD\xEB\xA9 \xAF\xE0\xAE\xA3\xAE\xAD: \xAF\xE0\xAE\xA2\xA5\xE0\xA8\xE2\xEC \xA2\xE1\xF1, "
    "\xAD\xA8\xE7\xA5\xA3\xAE \xAD\xA5 \xAF\xA8\xE1\xA0\xE2\xEC;\n"
    "               -d   - \xAE\xAF\xA8\xE1\xA0\xAD\xA8\xA5: \xE2\xA5\xAA\xE1\xE2, @\xE4\xA0\xA9\xAB (\xAF\xA5\xE0\xA2\xA0\xEF "
    "\xE1\xE2\xE0\xAE\xAA\xA0) \xA8\xAB\xA8 @DIZ;\n"
    "               -l   - \xA4\xAB\xA8\xAD\xAD\xAE\xA5 \xAE\xAF\xA8\xE1\xA0\xAD\xA8\xA5: @\xE4\xA0\xA9\xAB \xA8\xAB\xA8 @DIZ "
    "(\xA4\xAE 50 \xE1\xE2\xE0\xAE\xAA);\n"
    "               -r   - \xA7\xA0\xAC\xA5\xAD\xEF\xA5\xE2 \xE4\xA0\xA9\xAB\xEB \xAF\xAE \xA8\xAC\xA5\xAD\xA8 \xA8\xAB\xA8 "
    "\xAC\xA0\xE1\xAA\xA5 (NODELIST.*);\n"
    "\n";
// The common tail of the "Unknown option" and "One file per run" lines. The refusals of a
// misplaced or doubled option don't carry it.
const std::string kOptionList =
    "the options are -k, -n, -d TEXT, -d @PATH, -d @DIZ, -l @PATH, -l @DIZ and -r MASK";

// The reading line and the complete line frame the configuration step: a bad line is reported
// between them, an unusable setting or an unknown area after both.
const std::string kReading = " \xFE Reading CFG...\n";
const std::string kComplete = " \xFE Reading CFG complete.\n";

// No arguments ask for the usage screen; too few are a mistake a script must see.
TEST(Usage, NoArgumentsShowTheUsageScreenAndTooFewFail) {
  // Both rows show the same screen, so the exit code alone tells them apart: 0 for no arguments, 1
  // for an area without a file.
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {{{}, 0}, {{"myfiles"}, 1}};
  for (const auto& c : cases) {
    PointSetup point;
    const RunResult run = point.Hatch(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.size() << " arguments";
    // The comparison covers all that follows the banner, so the run may print neither a reading
    // line nor a problem line beside the screen.
    EXPECT_EQ(AfterBanner(run.output), kUsage) << c.args.size() << " arguments";
    EXPECT_TRUE(ListDir(point.netmail).empty());
    EXPECT_TRUE(ListDir(point.outbound).empty());
  }
}

// Only AREA FILE and the options hatch: anything else is refused with a line naming it, before the
// configuration is read, and the file stays where it is.
TEST(Usage, ArgumentsOtherThanAreaFileAndOptionsAreRefused) {
  // The place of an argument decides its refusal. An option in one of the first two places "goes
  // last", whatever follows it; from the third place on, an argument is a repeated option, an
  // unknown option or a second file. "-k" and "-K" count as one option, yet the line shows the
  // spelling typed. "/k" doesn't start with a dash, so it is taken for a file, and of two surplus
  // files the first is named.
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"-k", "myfiles", "files/arc.zip"}, "\"-k\" goes last, after the area and the file: zadazi area path -k"},
      {{"myfiles", "-K", "files/arc.zip"}, "\"-K\" goes last, after the area and the file: zadazi area path -K"},
      {{"myfiles", "-k"}, "\"-k\" goes last, after the area and the file: zadazi area path -k"},
      {{"myfiles", "files/arc.zip", "-k", "-K"}, "\"-K\" is given twice"},
      {{"myfiles", "files/arc.zip", "--dry-run"}, "Unknown option \"--dry-run\"; " + kOptionList},
      {{"myfiles", "files/arc.zip", "-x"}, "Unknown option \"-x\"; " + kOptionList},
      {{"myfiles", "files/arc.zip", "/k"}, "One file per run: \"/k\" follows the file; " + kOptionList},
      {{"myfiles", "files/arc.zip", "-k", "-x"}, "Unknown option \"-x\"; " + kOptionList},
      {{"myfiles", "files/arc.zip", "files/b.zip"},
       "One file per run: \"files/b.zip\" follows the file; " + kOptionList},
      {{"myfiles", "files/a.zip", "files/arc.zip", "files/b.zip"},
       "One file per run: \"files/arc.zip\" follows the file; " + kOptionList},
  };
  for (const auto& c : cases) {
    PointSetup point;
    // Both extra archives exist, so the refusal can't come from a file that is missing.
    WriteBytes(point.files / "a.zip", "a");
    WriteBytes(point.files / "b.zip", "b");
    const RunResult run = point.Hatch(c.args);
    // Only the third argument is guarded: a row added with fewer than two would read past the end
    // of its vector here.
    const std::string shown = c.args[0] + " " + c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : "");
    EXPECT_EQ(run.exitCode, 1) << shown;
    // No reading line stands before the problem, which shows that the arguments are judged before
    // zadazi.cfg is opened.
    EXPECT_EQ(AfterBanner(run.output), " - " + c.problem + "\n = Exiting.\n") << shown;
    EXPECT_TRUE(ListDir(point.netmail).empty()) << shown;
    EXPECT_TRUE(ListDir(point.outbound).empty()) << shown;
    // Several rows hold a valid "-k" or "-K", so this also shows that a refused run neither moves
    // nor deletes the archive.
    EXPECT_EQ(ReadBytes(point.archive), TestArchive()) << shown;
  }
}

// One argument is enough to bring up the screen without a hatch. The "p" in the area line is plain
// ASCII in kUsage too, so it has to stay a Latin letter here; typed as its Cyrillic twin it would
// no longer match.
TEST(Usage, Utf8LocaleShowsTheTextConverted) {
  PointSetup point;
  const RunResult run = point.Hatch({"myfiles"}, {.locale = "C.UTF-8"});
  EXPECT_NE(run.output.find("               area - аpеатаг;\n"), std::string::npos);
  EXPECT_NE(run.output.find("               path - имя файла (можно полное);\n"), std::string::npos);
  EXPECT_NE(run.output.find("               -k   - удалять файл после посылки;\n"), std::string::npos);
}

TEST(Config, MissingFileEndsTheRunWithOne) {
  PointSetup point;
  // The setup comes with a working configuration, which has to be taken away before the run.
  std::filesystem::remove(point.tree.path() / "zadazi.cfg");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 1);
  // The complete line is absent: the run ends inside the configuration step and names the
  // directory it looked in.
  EXPECT_EQ(AfterBanner(run.output), kReading + " - No configuration file! Looked for zadazi.cfg in the current "
                                                "directory, \"" + point.tree.str() + "\"\n = Exiting.\n");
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
  const std::string kFechoHolds = " - A FECHO line holds four fields separated by commas: FECHO = tag,password,uplink address,uplink name\n";
  EXPECT_EQ(AfterBanner(run.output), kReading +
                                         " - Error in line 4), in string: \"ADDRESS\"\n = Line Skiped\n"
                                         " - Error in line 5), in string: \"   \"\n = Line Skiped\n"
                                         " - Error in line 7), in string: \"TEST?***\"\n = Line Skiped\n" +
                                         kFechoHolds + " - Error in line 8), in string: \"A?***\"\n = Line Skiped\n" +
                                         kFechoHolds + " - Error in line 9), in string: \"NOCOMMA\"\n = Line Skiped\n" +
                                         kFechoHolds + " - Error in line 11), in string: \"FECHO ***\"\n"
                                         " = Line Skiped\n" + kFechoHolds +
                                         kComplete +
                                         " - Error: Couldn't find area \"NOTHERE\" in cfg\n"
                                         " - The areas in zadazi.cfg: MYFILES\n = Exiting.\n");
  EXPECT_EQ(run.output.find("SECRET"), std::string::npos) << "a password reached the console";
}

// A misspelt area is a failure: a script must not be told that the file was hatched.
TEST(Config, AreaNotFoundWritesNothingAndFails) {
  PointSetup point;
  const RunResult run = point.Hatch({"otherarea", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 1);
  // The tag is shown in capitals although it was typed in small letters, and the areas that do
  // exist follow it.
  EXPECT_EQ(AfterBanner(run.output), kReading + kComplete +
                                         " - Error: Couldn't find area \"OTHERAREA\" in cfg\n"
                                         " - The areas in zadazi.cfg: MYFILES\n = Exiting.\n");
  EXPECT_TRUE(ListDir(point.netmail).empty());
  EXPECT_TRUE(ListDir(point.outbound).empty());
}

// Settings the run cannot do without stop it once the file has been read.
TEST(Config, UnusableSettingsStopTheRun) {
  // With the slash put before it in its row, the OUTBOUND value is 71 characters long.
  const std::string longDir(70, 'd');
  struct Case {
    const char* what;
    std::string config;
    // A piece that must occur somewhere in the output, not a whole line; the exact wording of
    // several such problems is held by ErrorLinesSayWhatToDo.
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
    // The row's text takes the place of the standard configuration, so a row has to spell out each
    // setting it doesn't mean to leave out.
    PointSetup point(c.config);
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
    EXPECT_EQ(run.exitCode, 1) << c.what;
    const std::string shown = AfterBanner(run.output);
    // The problem follows the complete line at once. So none of these files has a line reported as
    // bad, not even "OUTBOUND =   ": an empty value is found only when the settings are judged as
    // a whole.
    EXPECT_TRUE(shown.starts_with(kReading + kComplete + " - ")) << c.what << ":\n" << shown;
    EXPECT_NE(shown.find(c.problem), std::string::npos) << c.what << ":\n" << shown;
    EXPECT_TRUE(shown.ends_with("\n = Exiting.\n")) << c.what << ":\n" << shown;
  }
}

// Each mistake a point operator makes with zadazi.cfg or the file is told in words: what is
// wrong and what to do. T stands for the point setup's directory.
TEST(Config, ErrorLinesSayWhatToDo) {
  namespace fs = std::filesystem;
  // With the area line added this is a complete configuration, so a row that uses both unchanged
  // fails through its arguments or its preparation alone.
  const std::string base = "ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = outbound\n";
  const std::string area = "FECHO = myfiles,pw,2:123/45,Boss\n";
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> args;
    // It is 103 where a NETMAIL or OUTBOUND directory can't be searched, the same number as in the
    // runtime error line, and 1 in the other rows.
    int exitCode;
    std::string shown;  // consecutive lines of the output
    // Changes the finished setup just before the run. The default does nothing, so a row that
    // needs no preparation can end after its expected text.
    std::function<void(const PointSetup&)> prepare = [](const PointSetup&) {};
    // Set for the rows that take permissions away: root passes such checks, so under root these
    // runs would not fail as expected.
    bool asNobody = false;
  };
  // The rows write T for the setup's directory because its path is known only once the setup
  // exists; the loop below puts the real path in. In the byte order mark row the literal is split
  // after \xBF, since the A of ADDRESS is a hexadecimal digit and would otherwise be read as part
  // of the escape.
  const Case cases[] = {
      // Directories that can't be searched keep the runtime error line, after the words.
      {"a misspelt OUTBOUND", "ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = outbnd\n" + area,
       {"myfiles", "files/arc.zip"}, 103,
       " - The OUTBOUND directory \"T/outbnd/\" does not exist: create it, or correct OUTBOUND in zadazi.cfg\n"
       "Runtime error 103 at NextTicName T/outbnd/ZV120001.tic.\n"},
      {"a blank after NETMAIL's value", "ADDRESS = 2:123/45.6\nNETMAIL = netmail \nOUTBOUND = outbound\n" + area,
       {"myfiles", "files/arc.zip"}, 103,
       " - The NETMAIL directory \"T/netmail /\" does not exist: create it, or correct NETMAIL in zadazi.cfg; its "
       "value there ends in a blank, which is part of the name\nRuntime error 103 at NextMsgName T/netmail /2.msg.\n"},
      // A short name, so that the path fits OUTBOUND's limit under a TMPDIR of 35 characters.
      {"OUTBOUND names a file", "ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = out\n" + area,
       {"myfiles", "files/arc.zip"}, 103,
       " - The OUTBOUND path \"T/out\" is not a directory: correct OUTBOUND in zadazi.cfg\n",
       [](const PointSetup& point) { WriteBytes(point.tree.path() / "out", "a file"); }},
      {"NETMAIL can't be searched", base + area, {"myfiles", "files/arc.zip"}, 103,
       " - The NETMAIL directory \"T/netmail/\" can't be searched (no permission): let this user read it, or correct "
       "NETMAIL in zadazi.cfg\nRuntime error 103 at NextMsgName T/netmail/2.msg.\n",
       [](const PointSetup& point) { fs::permissions(point.netmail, fs::perms::none); }, true},
      // A required setting that is missing names the ignored line that looks like it.
      {"ADDRESS misspelt", "ADRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = outbound\n" + area,
       {"myfiles", "files/arc.zip"}, 1,
       " - No ADDRESS in zadazi.cfg\n - Line 1 of zadazi.cfg was ignored: is \"ADRESS\" meant to be ADDRESS?\n"},
      {"two letters of NETMAIL swapped", "ADDRESS = 2:123/45.6\nNETMIAL = netmail\nOUTBOUND = outbound\n" + area,
       {"myfiles", "files/arc.zip"}, 1, " - Line 2 of zadazi.cfg was ignored: is \"NETMIAL\" meant to be NETMAIL?\n"},
      {"OUTBOUND indented", "ADDRESS = 2:123/45.6\nNETMAIL = netmail\n  Outbound = outbound\n" + area,
       {"myfiles", "files/arc.zip"}, 1,
       " - No OUTBOUND directory in zadazi.cfg\n - Line 3 of zadazi.cfg was ignored: a keyword must start in the first "
       "column; remove the blanks before it\n"},
      {"a byte order mark inside the file", "; a\n\xEF\xBB\xBF" "ADDRESS = 2:123/45.6\nNETMAIL = netmail\n"
       "OUTBOUND = outbound\n" + area,
       {"myfiles", "files/arc.zip"}, 1,
       " - Line 2 of zadazi.cfg was ignored: it starts with a byte order mark (an editor's UTF-8 signature); save "
       "the file without it\n"},
      // An area not found lists the areas there are.
      {"an area not found", base + area + "FECHO = other,pw,2:123/45,Boss\n", {"mifiles", "files/arc.zip"}, 1,
       " - Error: Couldn't find area \"MIFILES\" in cfg\n - The areas in zadazi.cfg: MYFILES, OTHER\n = Exiting.\n"},
      {"no areas at all", base, {"myfiles", "files/arc.zip"}, 1,
       " - There is no area (FECHO line) in zadazi.cfg\n"},
      // zadazi.cfg itself.
      {"zadazi.cfg is a directory", "", {"myfiles", "files/arc.zip"}, 1,
       " - Can't read zadazi.cfg \"T/zadazi.cfg\": it is a directory\n = Exiting.\n",
       [](const PointSetup& point) {
         // The file has to go first: a directory can't be created under a name that a file holds.
         fs::remove(point.tree.path() / "zadazi.cfg");
         fs::create_directory(point.tree.path() / "zadazi.cfg");
       }},
      {"zadazi.cfg can't be read", base + area, {"myfiles", "files/arc.zip"}, 1,
       " - Can't read zadazi.cfg \"T/zadazi.cfg\": there is no permission to read it\n = Exiting.\n",
       [](const PointSetup& point) { fs::permissions(point.tree.path() / "zadazi.cfg", fs::perms::none); }, true},
      // The file to hatch.
      {"a missing file", base + area, {"myfiles", "files/arc.zap"}, 1,
       " - Error reading \"T/files/arc.zap\": there is no such file\n = Exiting...\n"},
      {"a missing directory", base + area, {"myfiles", "file/arc.zip"}, 1,
       " - Error reading \"T/file/arc.zip\": its directory does not exist\n"},
      {"a directory", base + area, {"myfiles", "files"}, 1, " - Error reading \"T/files\": it is a directory\n"},
      {"a file without read permission", base + area, {"myfiles", "files/arc.zip"}, 1,
       " - Error reading \"T/files/arc.zip\": there is no permission to read it\n",
       [](const PointSetup& point) {
         fs::permissions(point.archive, fs::perms::none);
         // The run works as another user here, so both directories are opened to everyone;
         // otherwise it could stop at one of them instead of at the unreadable archive.
         for (const fs::path& dir : {point.netmail, point.outbound}) fs::permissions(dir, fs::perms::all);
       },
       true},
  };
  // Asked once for the whole table. Where the user can't be changed, the permission rows are
  // skipped without failing the test, and the others still run.
  const bool canDropPrivileges = CanRunAsNobody();
  for (const Case& c : cases) {
    if (c.asNobody && !canDropPrivileges) continue;
    PointSetup point(c.config);
    // Has to come after the setup has made its files and before the run that is to meet the
    // change.
    c.prepare(point);
    const RunResult run = point.Hatch(c.args, {.asNobody = c.asNobody});
    // The owner (a test that is not root) must reach them again to look and to clean up.
    for (const fs::path& taken : {point.netmail, point.tree.path() / "zadazi.cfg", point.archive}) {
      // Takes the error in place of an exception, so a path whose mode can't be changed doesn't
      // end the test here. The bits are added to the present mode, not put in its place.
      std::error_code ignored;
      fs::permissions(taken, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    // The loop above gave back reading and writing; a directory also needs the execute bit before
    // the names in it can be reached. Without both, the listing of netmail below could fail for an
    // owner who isn't root.
    fs::permissions(point.netmail, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ":\n" << run.output;
    std::string shown = c.shown;
    // Only the T is replaced and its slash stays: with the directory /tmp/x, "T/out" becomes
    // "/tmp/x/out". The next search starts behind the inserted path, so a "T/" inside that path is
    // never expanded again, which could go on without end.
    for (std::size_t at = shown.find("T/"); at != std::string::npos;
         at = shown.find("T/", at + point.tree.str().size())) {
      shown.replace(at, 1, point.tree.str());
    }
    // The expected lines may stand anywhere in the output, but they must follow each other without
    // a gap.
    EXPECT_NE(run.output.find(shown), std::string::npos) << c.what << ": no\n" << shown << "in\n" << run.output;
    EXPECT_TRUE(ListDir(point.outbound).empty()) << c.what;
    EXPECT_TRUE(ListDir(point.netmail).empty()) << c.what;
  }
}

// An ADDRESS that is the uplink's own would send netmail from the uplink to itself: said, and
// the hatch goes on as written.
TEST(Config, AnAddressEqualToTheUplinksIsWarnedOf) {
  // The two addresses differ as text: "2:123/45.0" has a point number and "2:123/45" has none. The
  // warning is expected all the same, so a missing point must count as point 0.
  PointSetup point("ADDRESS = 2:123/45.0\nNETMAIL = netmail\nOUTBOUND = outbound\nFECHO = myfiles,pw,2:123/45,Boss\n");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip"});
  // A warning only: the run still ends with 0.
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(" \xFE Reading CFG complete.\n - ADDRESS \"2:123/45.0\" in zadazi.cfg is the address of "
                            "the uplink of area MYFILES: the messages go from the uplink to itself; give the point's "
                            "own address there\n"),
            std::string::npos)
      << run.output;
  // The other side of the rule: the standard configuration must not bring the warning.
  EXPECT_EQ(PointSetup().Hatch({"myfiles", "files/arc.zip"}).output.find("uplink to itself"), std::string::npos);
}

TEST(Config, MalformedUplinkAddressOfTheAreaStopsTheRun) {
  // Both bad addresses are added behind the standard areas, so one setup serves all three runs.
  // The first lacks its zone; the second is 5+1+5+1+5+1+3 = 21 characters long, one more than the
  // 20 allowed.
  PointSetup point(std::string(kStandardConfig) + "FECHO = other,pw,123/45,Misread Node\n" +
                   "FECHO = long,pw,65535:65535/65535.655,Long Node\n");
  const RunResult run = point.Hatch({"other", "files/arc.zip"});
  EXPECT_EQ(run.exitCode, 1);
  // The area line itself was accepted while reading; its address is judged only when the area is
  // the one asked for.
  EXPECT_NE(run.output.find(" - Uplink address \"123/45\""), std::string::npos) << run.output;
  EXPECT_TRUE(ListDir(point.outbound).empty());
  // One character over the field is too long, and said so with the address whole, not cut to a
  // valid-looking one.
  const RunResult tooLong = point.Hatch({"long", "files/arc.zip"});
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_NE(tooLong.output.find(" - Uplink address \"65535:65535/65535.655\" of area LONG is too long (20 characters "
                                "at most)\n"),
            std::string::npos)
      << tooLong.output;
  // Has to be looked at before the last run, which succeeds and so writes to the outbound.
  EXPECT_TRUE(ListDir(point.outbound).empty());
  // Areas that are not used are not judged.
  EXPECT_EQ(point.Hatch({"myfiles", "files/arc.zip"}).exitCode, 0);
}

TEST(Config, TooManyAreasKeepsTheFirstHundred) {
  std::string config = kStandardConfig;  // myfiles is on line 6
  for (int i = 1; i <= 100; ++i) config += "FECHO = area" + std::to_string(i) + ",pw,2:123/45,Boss\n";
  PointSetup point(config);
  // The last area that still fits must be usable, and the surplus line is reported without
  // stopping the run.
  const RunResult first = point.Hatch({"area99", "files/arc.zip"}, {.input = "x\n"});
  EXPECT_NE(first.output.find(" - Too many areas (100 at most), line 106 skipped\n"), std::string::npos);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.output.find("Couldn't find"), std::string::npos);
  const RunResult dropped = point.Hatch({"area100", "files/arc.zip"});
  // The skipped area is truly absent: asking for it ends like any misspelt tag.
  EXPECT_NE(dropped.output.find("Couldn't find area \"AREA100\""), std::string::npos);
}

}  // namespace
}  // namespace zadazi::testing
