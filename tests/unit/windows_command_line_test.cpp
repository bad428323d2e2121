// The command line under the Windows path rules: long names kept, "/" taken, lost characters
// refused. The rules are data, so this runs on every host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/paths.h"
#include "run/run.h"
#include "stage_fixture.h"

namespace zadazi {
namespace {

struct Parsed {
  int code = -1;  // -1: the parse returned
  std::string shown;
  HatchCommand command;
};

Parsed Parse(const std::vector<std::string>& args, const host::PathRules& rules = host::kWindowsRules,
             std::string_view currentDir = "C:\\FIDO") {
  Parsed parsed;
  parsed.code = EndCodeOf(
      [&](Console& console) { parsed.command = ParseCommandLine(console, args, rules, currentDir); }, &parsed.shown);
  return parsed;
}

TEST(WindowsCommandLineTest, TheFileOpenedAndTheNameSentAreTheRealOnes) {
  struct Case {
    std::string given, filePath, fileName;
  };
  const Case cases[] = {
      {"nodelist_2026.zip", "C:\\FIDO\\NODELIST_2026.ZIP", "NODELIST_2026.ZIP"},
      {"files/nodelist_2026.zip", "C:\\FIDO\\FILES\\NODELIST_2026.ZIP", "NODELIST_2026.ZIP"},
      {"c:/files/arc.tar.gz", "C:\\FILES\\ARC.TAR.GZ", "ARC.TAR.GZ"},
      {"\\files\\readme", "C:\\FILES\\README", "README"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse({"myfiles", c.given});
    ASSERT_EQ(p.code, -1) << c.given << "\n" << p.shown;
    EXPECT_EQ(p.command.filePath, c.filePath) << c.given;
    EXPECT_EQ(p.command.fileName, c.fileName) << c.given;
    // The file is sent under the name the TIC file gives.
    EXPECT_TRUE(p.command.filePath.view().ends_with("\\" + c.fileName)) << c.given;
  }
}

TEST(WindowsCommandLineTest, ThePureDosRulesStillCutToEightAndThree) {
  const Parsed p = Parse({"myfiles", "nodelist_2026.zip"}, host::kDosRules);
  EXPECT_EQ(p.command.filePath, "C:\\FIDO\\NODELIST.ZIP");
  EXPECT_EQ(p.command.fileName, "NODELIST.ZIP");
}

// The path is taken whole up to 255 characters (with -k the messages name the outbound copy,
// so the subject's 70 are checked later) and the name up to 70, never cut to 8 and 3.
TEST(WindowsCommandLineTest, TheLimitsAreThePathsAndTheNamesNotTheDosOnes) {
  // "C:\FIDO\" and 62 characters make 70.
  const std::string name62 = std::string(58, 'n') + ".zip";
  const Parsed fits = Parse({"myfiles", name62});
  EXPECT_EQ(fits.code, -1) << fits.shown;
  EXPECT_EQ(fits.command.fileName.size(), 62u);

  const std::string deep = std::string(200, 'd') + "\\" + std::string(46, 'n');  // 8 + 247 make 255
  const Parsed longest = Parse({"myfiles", deep});
  EXPECT_EQ(longest.code, -1) << longest.shown;
  EXPECT_EQ(longest.command.filePath.size(), 255u);

  const Parsed tooLong = Parse({"myfiles", deep + "n"});
  EXPECT_EQ(tooLong.code, 1);
  EXPECT_NE(tooLong.shown.find(" - File path too long (255 characters at most)"), std::string::npos) << tooLong.shown;

  const Parsed longName = Parse({"myfiles", std::string(71, 'n')});
  EXPECT_EQ(longName.code, 1);
  EXPECT_NE(longName.shown.find(" - File name too long (70 characters at most)"), std::string::npos) << longName.shown;
}

TEST(WindowsCommandLineTest, TextsThatLostACharacterAreRefusedBeforeAnythingElse) {
  const std::string lost(1, host::kLostCharacter);
  struct Case {
    std::vector<std::string> args;
    std::string currentDir, line;
  };
  const Case cases[] = {
      {{"myfiles", "caf" + lost + ".zip"}, "C:\\FIDO",
       " - Argument \"caf?.zip\" has characters code page 866 cannot hold"},
      {{"my" + lost, "arc.zip"}, "C:\\FIDO", " - Argument \"my?\" has characters code page 866 cannot hold"},
      {{"myfiles", "C:\\FILES\\ARC.ZIP"}, "C:\\USERS\\JOS" + lost,
       " - Current directory \"C:\\USERS\\JOS?\" has characters code page 866 cannot hold"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.args, host::kWindowsRules, c.currentDir);
    EXPECT_EQ(p.code, 1) << c.line;
    EXPECT_NE(p.shown.find(c.line), std::string::npos) << p.shown;
    EXPECT_NE(p.shown.find(" = Exiting."), std::string::npos) << p.shown;
  }
}

TEST(WindowsCommandLineTest, TheNameIsTheOneWin32LooksUp) {
  struct Case {
    std::string given, filePath, fileName;
  };
  const Case cases[] = {
      {"files\\arc.zip.", "C:\\FIDO\\FILES\\ARC.ZIP", "ARC.ZIP"},
      {"files\\arc.zip...", "C:\\FIDO\\FILES\\ARC.ZIP", "ARC.ZIP"},
      {"files\\arc.zip. ", "C:\\FIDO\\FILES\\ARC.ZIP", "ARC.ZIP"},
      {"files.\\arc.zip", "C:\\FIDO\\FILES\\ARC.ZIP", "ARC.ZIP"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse({"myfiles", c.given});
    ASSERT_EQ(p.code, -1) << c.given << "\n" << p.shown;
    EXPECT_EQ(p.command.filePath, c.filePath) << c.given;
    EXPECT_EQ(p.command.fileName, c.fileName) << c.given;
  }
}

TEST(WindowsCommandLineTest, DevicePathsAreRefused) {
  for (const std::string given : {"\\\\?\\C:\\FILES\\ARC.ZIP", "\\\\.\\C:\\FILES\\ARC.ZIP", "//?/c:/files/arc.zip"}) {
    const Parsed p = Parse({"myfiles", given});
    EXPECT_EQ(p.code, 1) << given;
    EXPECT_NE(p.shown.find(" starts with \\\\?\\ or \\\\.\\, which a mailer can't use; give it with its drive letter"),
              std::string::npos)
        << p.shown;
  }
}

// A path whose "." or ".." resolve to a directory leaves no file to hatch.
TEST(WindowsCommandLineTest, APathThatResolvesToADirectoryIsRefused) {
  for (const std::string given : {".", "..", "FILES\\..", "C:\\FIDO\\."}) {
    const Parsed p = Parse({"myfiles", given}, host::kWindowsRules, "C:\\FIDO");
    EXPECT_EQ(p.code, 1) << given << ":\n" << p.shown;
    EXPECT_NE(p.shown.find(" - No file name in \"" + given + "\""), std::string::npos) << p.shown;
  }
}

// The usage screen and the -k line name the program as Windows starts it; a DOS user's /k
// after the file is no option of this program.
TEST(WindowsCommandLineTest, TheProgramIsNamedZadaziExe) {
  const Parsed usage = Parse({});
  EXPECT_EQ(usage.code, 0);
  EXPECT_NE(usage.shown.find("Use:\n    ZADAZI.EXE area path [-k] [-n]"), std::string::npos) << usage.shown;
  const Parsed early = Parse({"-k", "myfiles", "arc.zip"});
  EXPECT_EQ(early.code, 1);
  EXPECT_NE(early.shown.find(" - \"-k\" goes last, after the area and the file: ZADAZI.EXE area path -k\n"),
            std::string::npos)
      << early.shown;
  const Parsed dos = Parse({"myfiles", "arc.zip", "/k"});
  EXPECT_EQ(dos.code, 1);
  EXPECT_NE(dos.shown.find(" - Unknown option \"/k\""), std::string::npos) << dos.shown;
}

}  // namespace
}  // namespace zadazi
