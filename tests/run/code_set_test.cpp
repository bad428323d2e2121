// Code sets in a UTF-8 locale: settings, arguments and the description go out as code page 866,
// a configuration written in code page 866 as it is, paths never converted; under the C locale
// nothing is. How the description is read from files and pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

constexpr const char* kUtf8 = "C.UTF-8";
constexpr std::size_t kMaxLine = 64 * 1024;

// Code page 866 bytes of the Cyrillic words used below.
const std::string kFilesCp866 = "\xE4\xA0\xA9\xAB\xEB";            // файлы
const std::string kFilesTagCp866 = "\x94\x80\x89\x8B\x9B";         // ФАЙЛЫ, as area tags go out
const std::string kPasswordCp866 = "\xAF\xA0\xE0\xAE\xAB\xEC";     // пароль
const std::string kUplinkCp866 = "\x81\xAE\xE0\xA8\xE1 \x93\xA7\xA5\xAB";  // Борис Узел

std::string ConfigWithArea(const std::string& fecho) {
  return "ADDRESS = 2:123/45.6\nNETMAIL = netmail\nOUTBOUND = outbound\n" + fecho + "\n";
}

std::string TicOf(const PointSetup& point) { return ReadBytes(point.outbound / "ZV120001.tic"); }

// The to-name field of a message: from byte 36, up to its NUL.
std::string ToNameOf(const std::string& message) {
  const std::string field = message.substr(36, 36);
  return field.substr(0, field.find('\0'));
}

TEST(CodeSets, Utf8SettingsAndTagGoOutAsCodePage866) {
  PointSetup point(ConfigWithArea("FECHO = файлы,пароль,2:123/45,Борис Узел"));
  // A tag in any case finds the area, Cyrillic letters too.
  const RunResult run = point.Hatch({"ФАЙЛЫ", "files/arc.zip"}, {.locale = kUtf8});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string tic = TicOf(point);
  EXPECT_NE(tic.find("AREA " + kFilesTagCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_NE(tic.find("To " + kUplinkCp866 + ", 2:123/45\r\n"), std::string::npos) << tic;
  EXPECT_NE(tic.find("Pw " + kPasswordCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_EQ(ToNameOf(ReadBytes(point.netmail / "2.msg")), kUplinkCp866);
}

TEST(CodeSets, Cp866ConfigurationIsTakenAsItIs) {
  PointSetup point(ConfigWithArea("FECHO = " + kFilesCp866 + "," + kPasswordCp866 + ",2:123/45," + kUplinkCp866));
  // The tag is typed in the terminal's UTF-8 and still finds the area.
  const RunResult run = point.Hatch({"файлы", "files/arc.zip"}, {.locale = kUtf8});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string tic = TicOf(point);
  EXPECT_NE(tic.find("AREA " + kFilesTagCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_NE(tic.find("Pw " + kPasswordCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_EQ(ToNameOf(ReadBytes(point.netmail / "2.msg")), kUplinkCp866);
}

TEST(CodeSets, CharacterCodePage866LacksStopsTheRunNamingTheLine) {
  // An em dash (U+2014) has no place in code page 866.
  PointSetup point("ADDRESS = 2:123/45.6\nNETMAIL = netmail\nSYSOP = Point \xE2\x80\x94 Operator\n"
                   "OUTBOUND = outbound\nFECHO = myfiles,pw,2:123/45,Boss\n");
  const RunResult run = point.Hatch({"myfiles", "files/arc.zip"}, {.locale = kUtf8});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find(" - Line 3 of zadazi.cfg holds a character that code page 866 lacks\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(ListDir(point.outbound).empty());
  EXPECT_TRUE(ListDir(point.netmail).empty());

  const RunResult tag = point.Hatch({"my\xE2\x80\x94" "files", "files/arc.zip"}, {.locale = kUtf8});
  EXPECT_EQ(tag.exitCode, 1);
  EXPECT_NE(tag.output.find(" - Area tag \"my?files\" holds a character that code page 866 lacks\n"),
            std::string::npos)
      << tag.output;
}

TEST(CodeSets, PathsAreShownAndCarriedAsTheyAre) {
  PointSetup point;
  const std::string name = "нет.zip";
  WriteBytes(point.files / name, "x");
  const RunResult run = point.Hatch({"myfiles", "files/" + name}, {.locale = kUtf8});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(TicOf(point).find("File " + name + "\r\n"), std::string::npos);
  const std::string subject = ReadBytes(point.netmail / "2.msg").substr(72, 72);
  EXPECT_EQ(subject.substr(0, subject.find('\0')), (point.files / name).string());

  const RunResult missing = point.Hatch({"myfiles", "files/нету.zip"}, {.locale = kUtf8});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find((point.files / "нету.zip").string() + "\": there is no such file\n"), std::string::npos)
      << missing.output;
  // The program's own texts are still converted.
  EXPECT_NE(missing.output.find(" ■ Reading CFG complete.\n"), std::string::npos) << missing.output;
}

TEST(CodeSets, NothingIsConvertedUnderTheCLocale) {
  PointSetup point(ConfigWithArea("FECHO = файлы,пароль,2:123/45,Борис Узел"));
  const RunResult run = point.Hatch({"файлы", "files/arc.zip"}, {.locale = "C"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string tic = TicOf(point);
  EXPECT_NE(tic.find("AREA файлы\r\n"), std::string::npos) << tic;
  EXPECT_NE(tic.find("Pw пароль\r\n"), std::string::npos) << tic;
}

// The description line: converted where it is UTF-8, punctuation code page 866 lacks becoming
// its ASCII look-alike, any other such character refusing the run; the Windows run tests hold
// the same table.
TEST(CodeSets, DescriptionFollowsOneRule) {
  struct Case {
    const char* locale;
    std::string typed;
    std::string desc;     // the TIC file's Desc, in code page 866; empty when refused
    std::string refusal;  // the problem line when refused
  };
  const Case cases[] = {
      {kUtf8, "Новый файл", "\x8D\xAE\xA2\xEB\xA9 \xE4\xA0\xA9\xAB", ""},
      {kUtf8, "New \xE2\x80\x94 nodelist \xE2\x80\x9C" "2026\xE2\x80\x9D \xC2\xABx\xC2\xBB \xE2\x80\x98y\xE2\x80\x99\xE2\x80\xA6"
              "\xC2\xA0" "end \xE2\x80\x93 1",
       "New - nodelist \"2026\" \"x\" 'y'... end - 1", ""},
      {kUtf8, "\x8D\xAE\xA2\xEB\xA9", "\x8D\xAE\xA2\xEB\xA9", ""},  // code page 866 already: as it is
      {"C", "Новый", "Новый", ""},                                         // no UTF-8 console: as it is
      {kUtf8, std::string(80, 'x') + "\xE2\x82\xAC", "",  // longer than 80: refused, not cut
       " - The description is longer than the 80 bytes of a TIC file's line; it is never cut\n"},
      {kUtf8, "New nodelist \xE2\x82\xAC", "",
       " - The description holds a character code page 866 lacks: U+20AC, after \"New nodelist \"\n = Exiting.\n"},
      {kUtf8, "Кириллица — café ✓", "",
       " - The description holds a character code page 866 lacks: U+00E9, after \"Кириллица - caf\"\n"},
      {kUtf8, "✓ done", "", " - The description holds a character code page 866 lacks: U+2713, at its start\n"},
  };
  for (const Case& c : cases) {
    PointSetup point;
    const RunResult run = point.Hatch({"myfiles", "files/arc.zip"}, {.input = c.typed + "\n", .locale = c.locale});
    if (c.refusal.empty()) {
      EXPECT_EQ(run.exitCode, 0) << c.typed << "\n" << run.output;
      EXPECT_NE(TicOf(point).find("\r\nDesc " + c.desc + "\r\n"), std::string::npos) << c.typed << "\n" << TicOf(point);
    } else {
      EXPECT_EQ(run.exitCode, 1) << c.typed;
      // After the line as a terminal would have echoed it.
      EXPECT_NE(run.output.find(" ? Description: "), std::string::npos) << c.typed;
      EXPECT_NE(run.output.find("\n" + c.refusal), std::string::npos) << c.typed << "\n" << run.output;
      EXPECT_TRUE(ListDir(point.outbound).empty()) << c.typed;
      EXPECT_TRUE(ListDir(point.netmail).empty()) << c.typed;
    }
  }
}

// Runs a shell command line in the point setup, the program as $Z; its exit status.
int Shell(const PointSetup& point, const std::string& command) {
  const std::string line = "cd '" + point.tree.path().string() + "' && Z='" ZADAZI_BINARY "' LC_ALL=C && " + command;
  return WEXITSTATUS(std::system(line.c_str()));
}

TEST(DescriptionInput, EachRunSharingAFileTakesItsOwnLine) {
  for (const std::string ends : {"\r", "\r\n", "\n"}) {
    PointSetup point;
    WriteBytes(point.tree.path() / "input", "first" + ends + "second" + ends);
    WriteBytes(point.files / "two.zip", "another file");
    ASSERT_EQ(Shell(point, "{ \"$Z\" myfiles files/arc.zip && \"$Z\" myfiles files/two.zip; } <input >/dev/null"), 0);
    EXPECT_NE(ReadBytes(point.outbound / "ZV120001.tic").find("\r\nDesc first\r\n"), std::string::npos);
    EXPECT_NE(ReadBytes(point.outbound / "ZV120002.tic").find("\r\nDesc second\r\n"), std::string::npos)
        << "line end " << ::testing::PrintToString(ends) << ": " << ReadBytes(point.outbound / "ZV120002.tic");
  }
}

TEST(DescriptionInput, LinesBeyondTheBoundAreRefusedWithoutReadingOn) {
  const std::string refusal =
      " ? Description: \n - The description is longer than 64 KiB: standard input has no line end in its first "
      "65536 bytes\n = Exiting.\n";
  const std::string inputs[] = {
      "</dev/zero",                                     // never a line end
      "<input",                                         // a file of one long line
      "<input cat |",                                   // the same through a pipe
  };
  for (const std::string& input : inputs) {
    PointSetup point;
    WriteBytes(point.tree.path() / "input", std::string(10 << 20, 'x') + "\n");
    const auto start = std::chrono::steady_clock::now();
    const std::string run = input.back() == '|' ? input + " \"$Z\"" : "\"$Z\" " + input;
    EXPECT_EQ(Shell(point, run + " myfiles files/arc.zip >output"), 1) << input;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << input;
    EXPECT_NE(ReadBytes(point.tree.path() / "output").find(refusal), std::string::npos) << input << ReadBytes(point.tree.path() / "output");
    EXPECT_TRUE(ListDir(point.outbound).empty()) << input;
  }
  // The longest line that is read whole: refused as longer than a TIC file's line.
  PointSetup point;
  WriteBytes(point.tree.path() / "input", std::string(kMaxLine, 'x') + "\n");
  EXPECT_EQ(Shell(point, "\"$Z\" myfiles files/arc.zip <input >output"), 1);
  EXPECT_NE(ReadBytes(point.tree.path() / "output").find(" - The description is longer than the 80 bytes"),
            std::string::npos);
}

}  // namespace
}  // namespace zadazi::testing
