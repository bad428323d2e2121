// Path rules of both families, exercised as data on any host.
#include <gtest/gtest.h>

#include <string_view>

#include "host/paths.h"

namespace zadazi::host {
namespace {

struct SplitCase {
  std::string_view path;
  std::string_view dir, base, ext;
};

void ExpectSplits(const PathRules& rules, const SplitCase& c) {
  const PathParts parts = SplitPath(rules, c.path);
  EXPECT_EQ(parts.dir, c.dir) << c.path;
  EXPECT_EQ(parts.base, c.base) << c.path;
  EXPECT_EQ(parts.ext, c.ext) << c.path;
}

struct AbsoluteCase {
  std::string_view path, currentDir, absolute;
};

// ---- POSIX ----------------------------------------------------------------------------------

TEST(PosixPathRulesTest, OnlySlashSeparates) {
  EXPECT_TRUE(IsSeparator(kPosixRules, '/'));
  EXPECT_FALSE(IsSeparator(kPosixRules, '\\'));
  EXPECT_FALSE(IsSeparator(kPosixRules, ':'));
}

TEST(PosixPathRulesTest, SplitsWithoutCuttingNames) {
  const SplitCase cases[] = {
      {"/home/p/arc.tar.gz", "/home/p/", "arc", ".tar.gz"},
      {"longfilename.zip", "", "longfilename", ".zip"},
      {"/files/README", "/files/", "README", ""},
      {"/files/", "/files/", "", ""},
      // Backslashes and colons are ordinary name bytes here.
      {"a\\b:c.zip", "", "a\\b:c", ".zip"},
  };
  for (const SplitCase& c : cases) ExpectSplits(kPosixRules, c);
}

TEST(PosixPathRulesTest, KeepsCase) { EXPECT_EQ(NormalizeCase(kPosixRules, "/Home/Arc.ZIP"), "/Home/Arc.ZIP"); }

TEST(PosixPathRulesTest, MakesRelativePathsAbsolute) {
  const AbsoluteCase cases[] = {
      {"files/arc.zip", "/home/p", "/home/p/files/arc.zip"},
      {"arc.zip", "/home/p/", "/home/p/arc.zip"},
      {"../arc.zip", "/", "/../arc.zip"},
      {"/srv/arc.zip", "/home/p", "/srv/arc.zip"},
      // Not a drive: a relative name with a colon.
      {"C:\\ARC.ZIP", "/home/p", "/home/p/C:\\ARC.ZIP"},
  };
  for (const AbsoluteCase& c : cases) {
    EXPECT_EQ(MakeAbsolute(kPosixRules, c.path, c.currentDir), c.absolute) << c.path;
  }
  EXPECT_TRUE(IsAbsolute(kPosixRules, "/x"));
  EXPECT_FALSE(IsAbsolute(kPosixRules, "x/"));
}

TEST(PosixPathRulesTest, AddsTheFinalSeparatorOnce) {
  EXPECT_EQ(WithFinalSeparator(kPosixRules, "/home/p"), "/home/p/");
  EXPECT_EQ(WithFinalSeparator(kPosixRules, "/home/p/"), "/home/p/");
  EXPECT_EQ(WithFinalSeparator(kPosixRules, "/"), "/");
}

// ---- DOS ------------------------------------------------------------------------------------

TEST(DosPathRulesTest, BackslashAndColonSeparate) {
  EXPECT_TRUE(IsSeparator(kDosRules, '\\'));
  EXPECT_TRUE(IsSeparator(kDosRules, ':'));
  EXPECT_FALSE(IsSeparator(kDosRules, '/'));
}

TEST(DosPathRulesTest, SplitsAndCutsToEightAndThree) {
  const SplitCase cases[] = {
      {"C:\\FILES\\ARC.ZIP", "C:\\FILES\\", "ARC", ".ZIP"},
      {"LONGFILENAME.ZIP", "", "LONGFILE", ".ZIP"},
      {"ARC.TAR.GZ", "", "ARC", ".TAR"},
      {"ARC.JPEG", "", "ARC", ".JPE"},
      {"C:ARC.ZIP", "C:", "ARC", ".ZIP"},
      {"C:\\FILES\\README", "C:\\FILES\\", "README", ""},
  };
  for (const SplitCase& c : cases) ExpectSplits(kDosRules, c);
}

TEST(DosPathRulesTest, UpperCases) {
  EXPECT_EQ(NormalizeCase(kDosRules, "c:\\files\\arc.zip"), "C:\\FILES\\ARC.ZIP");
}

TEST(DosPathRulesTest, MakesRelativePathsAbsoluteOnTheCurrentDrive) {
  const AbsoluteCase cases[] = {
      // Relative to the current directory
      {"ARC.ZIP", "C:\\FILES", "C:\\FILES\\ARC.ZIP"},
      {"ARC.ZIP", "C:\\", "C:\\ARC.ZIP"},
      {"..\\ARC.ZIP", "C:\\FILES", "C:\\ARC.ZIP"},
      // Rooted, without a drive
      {"\\OUT\\A.ZIP", "C:\\FILES", "C:\\OUT\\A.ZIP"},
      // Drive-relative: only the current drive's directory is known
      {"C:ARC.ZIP", "C:\\FILES", "C:\\FILES\\ARC.ZIP"},
      {"D:ARC.ZIP", "C:\\FILES", "D:ARC.ZIP"},
      // Already absolute
      {"C:\\X", "D:\\FILES", "C:\\X"},
  };
  for (const AbsoluteCase& c : cases) {
    EXPECT_EQ(MakeAbsolute(kDosRules, c.path, c.currentDir), c.absolute) << c.path;
  }
  EXPECT_TRUE(IsAbsolute(kDosRules, "C:\\X"));
  EXPECT_FALSE(IsAbsolute(kDosRules, "C:X"));
  EXPECT_FALSE(IsAbsolute(kDosRules, "\\X"));
}

TEST(DosPathRulesTest, AddsTheFinalSeparatorOnce) {
  EXPECT_EQ(WithFinalSeparator(kDosRules, "C:\\MAIL"), "C:\\MAIL\\");
  EXPECT_EQ(WithFinalSeparator(kDosRules, "C:\\MAIL\\"), "C:\\MAIL\\");
}

// ---- Windows: the DOS rules with long names and "/" --------------------------------------

TEST(WindowsPathRulesTest, BothSlashesAndTheColonSeparate) {
  EXPECT_TRUE(IsSeparator(kWindowsRules, '\\'));
  EXPECT_TRUE(IsSeparator(kWindowsRules, '/'));
  EXPECT_TRUE(IsSeparator(kWindowsRules, ':'));
}

TEST(WindowsPathRulesTest, SplitsWithoutCuttingNames) {
  const SplitCase cases[] = {
      {"C:\\FIDO\\NODELIST_2026.ZIP", "C:\\FIDO\\", "NODELIST_2026", ".ZIP"},
      {"NODELIST_2026.ZIP", "", "NODELIST_2026", ".ZIP"},
      {"ARC.TAR.GZ", "", "ARC", ".TAR.GZ"},
      {"FILES/README.TXT", "FILES/", "README", ".TXT"},
      {"C:README", "C:", "README", ""},
  };
  for (const SplitCase& c : cases) ExpectSplits(kWindowsRules, c);
}

TEST(WindowsPathRulesTest, ShowsEverySeparatorAsBackslash) {
  EXPECT_EQ(NormalizeCase(kWindowsRules, "c:/fido/Outbound/"), "C:\\FIDO\\OUTBOUND\\");
  EXPECT_EQ(NormalizeCase(kWindowsRules, "files\\nodelist_2026.zip"), "FILES\\NODELIST_2026.ZIP");
  // The pure DOS rules leave "/" alone: there it is no separator.
  EXPECT_EQ(NormalizeCase(kDosRules, "a/b"), "A/B");
}

TEST(WindowsPathRulesTest, MakesSlashPathsAbsolute) {
  const AbsoluteCase cases[] = {
      {"files/readme.txt", "C:\\FIDO", "C:\\FIDO\\files/readme.txt"},
      {"/out/a.zip", "C:\\FIDO", "C:/out/a.zip"},
      {"c:/fido/outbound/", "D:\\X", "c:/fido/outbound/"},
      {"C:files/a.zip", "C:\\FIDO", "C:\\FIDO\\files/a.zip"},
      {"//server/share/a.zip", "C:\\FIDO", "//server/share/a.zip"},
  };
  for (const AbsoluteCase& c : cases) {
    EXPECT_EQ(MakeAbsolute(kWindowsRules, c.path, c.currentDir), c.absolute) << c.path;
  }
  EXPECT_EQ(WithFinalSeparator(kWindowsRules, "C:/FIDO/"), "C:/FIDO/");
  EXPECT_EQ(WithFinalSeparator(kWindowsRules, "C:\\FIDO"), "C:\\FIDO\\");
}

TEST(WindowsPathRulesTest, DropsTheDotsAndBlanksWin32Ignores) {
  struct Case {
    std::string_view path, lookedUp;
  };
  const Case cases[] = {
      // The last name loses every trailing dot and blank.
      {"FILES\\ARC.ZIP.", "FILES\\ARC.ZIP"},
      {"FILES\\ARC.ZIP...", "FILES\\ARC.ZIP"},
      {"C:\\FILES\\ARC.ZIP. . ", "C:\\FILES\\ARC.ZIP"},
      {"C:ARC.ZIP.", "C:ARC.ZIP"},
      // A directory's name loses one trailing dot, no blank.
      {"FILES.\\ARC.ZIP", "FILES\\ARC.ZIP"},
      {"FILES..\\ARC.ZIP", "FILES.\\ARC.ZIP"},
      {"FILES \\ARC.ZIP", "FILES \\ARC.ZIP"},
      {"C:/FIDO/OUT./", "C:/FIDO/OUT/"},
      // Names of dots only are names of their own.
      {"..\\ARC.ZIP", "..\\ARC.ZIP"},
      {"C:\\FILES\\..", "C:\\FILES\\.."},
      {"...", "..."},
      // Dots inside a name stay.
      {"ARC.TAR.GZ", "ARC.TAR.GZ"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutIgnoredDots(kWindowsRules, c.path), c.lookedUp) << c.path;
  // Elsewhere such a name is a name of its own.
  EXPECT_EQ(WithoutIgnoredDots(kPosixRules, "/files/arc.zip."), "/files/arc.zip.");
  EXPECT_EQ(WithoutIgnoredDots(kDosRules, "ARC.ZIP."), "ARC.ZIP.");
}

// The path is counted and sent as the file system names it.
TEST(WindowsPathRulesTest, ResolvesDotNamesAndDoubledSeparators) {
  const AbsoluteCase cases[] = {
      {"..\\FIDO\\FILES\\X.ZIP", "C:\\HOME", "C:\\FIDO\\FILES\\X.ZIP"},
      {"C:\\FIDO\\\\OUTBOUND\\", "D:\\X", "C:\\FIDO\\OUTBOUND\\"},
      {"C:\\FIDO\\.\\FILES\\..\\OUT/", "D:\\X", "C:\\FIDO\\OUT/"},
      {"files//a.zip", "C:\\FIDO", "C:\\FIDO\\files/a.zip"},
      // Never above the root, of a drive or of a share.
      {"..\\..\\..\\A.ZIP", "C:\\FIDO", "C:\\A.ZIP"},
      {"\\\\SERVER\\SHARE\\..\\A.ZIP", "C:\\FIDO", "\\\\SERVER\\SHARE\\A.ZIP"},
      // Names of more dots, and dots inside names, are names.
      {"C:\\FIDO\\...\\A..B", "D:\\X", "C:\\FIDO\\...\\A..B"},
      // Another drive's relative path is not known here: it stays for the check to refuse.
      {"D:..\\A.ZIP", "C:\\FIDO", "D:..\\A.ZIP"},
  };
  for (const AbsoluteCase& c : cases) {
    EXPECT_EQ(MakeAbsolute(kWindowsRules, c.path, c.currentDir), c.absolute) << c.path;
  }
  // A POSIX path keeps them: after a symbolic link ".." leads elsewhere than its text says.
  EXPECT_EQ(MakeAbsolute(kPosixRules, "../a//b", "/home/point"), "/home/point/../a//b");
}

TEST(WindowsPathRulesTest, TellsDeviceNames) {
  for (const std::string_view name : {"CON", "nul", "NUL.ZIP", "Com1.txt", "LPT9", "AUX.TAR.GZ", "PRN .ZIP"}) {
    EXPECT_TRUE(IsDeviceName(kWindowsRules, name)) << name;
    EXPECT_FALSE(IsDeviceName(kPosixRules, name)) << name;
  }
  for (const std::string_view name : {"CONSOLE.ZIP", "NULL", "COM0", "COM10", "LPT", "XNUL.ZIP", "ARC.NUL"}) {
    EXPECT_FALSE(IsDeviceName(kWindowsRules, name)) << name;
  }
}

TEST(WindowsPathRulesTest, TellsDevicePathsAndDriveRelativeOnes) {
  struct Case {
    std::string_view path;
    bool device, driveRelative;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\FILES\\ARC.ZIP", true, false},
      {"\\\\.\\C:\\FILES\\ARC.ZIP", true, false},
      {"//?/C:/FILES/ARC.ZIP", true, false},
      {"\\\\.\\PIPE\\X", true, false},
      {"\\??\\C:\\ARC.ZIP", true, false},
      // UNC paths and the rest are none of these.
      {"\\\\SERVER\\SHARE\\ARC.ZIP", false, false},
      {"\\\\?", false, false},
      {"C:\\FIDO\\NETMAIL", false, false},
      {"\\FIDO", false, false},
      {"NETMAIL", false, false},
      {"D:NETMAIL", false, true},
      {"D:", false, true},
      {"d:netmail\\", false, true},
      {"D:/NETMAIL", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasDevicePrefix(kWindowsRules, c.path), c.device) << c.path;
    EXPECT_EQ(IsDriveRelative(kWindowsRules, c.path), c.driveRelative) << c.path;
  }
  EXPECT_FALSE(HasDevicePrefix(kPosixRules, "//?/x"));
  EXPECT_FALSE(IsDriveRelative(kPosixRules, "D:NETMAIL"));
}

}  // namespace
}  // namespace zadazi::host
