// Code sets in a UTF-8 locale: settings and arguments go out as code page 866, a configuration
// written in code page 866 as it is, paths never converted; under the C locale nothing is.
#include <gtest/gtest.h>

#include <string>

#include "point_setup.h"

namespace zadazi::testing {
namespace {

constexpr const char* kUtf8 = "C.UTF-8";

// Code page 866 bytes of the Cyrillic words used below.
const std::string kFilesCp866 = "\xE4\xA0\xA9\xAB\xEB";            // файлы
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
  const RunResult run = point.Hatch({"файлы", "files/arc.zip"}, {.locale = kUtf8});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string tic = TicOf(point);
  EXPECT_NE(tic.find("AREA " + kFilesCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_NE(tic.find("To " + kUplinkCp866 + ", 2:123/45\r\n"), std::string::npos) << tic;
  EXPECT_NE(tic.find("Pw " + kPasswordCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_EQ(ToNameOf(ReadBytes(point.netmail / "1.msg")), kUplinkCp866);
}

TEST(CodeSets, Cp866ConfigurationIsTakenAsItIs) {
  PointSetup point(ConfigWithArea("FECHO = " + kFilesCp866 + "," + kPasswordCp866 + ",2:123/45," + kUplinkCp866));
  // The tag is typed in the terminal's UTF-8 and still finds the area.
  const RunResult run = point.Hatch({"файлы", "files/arc.zip"}, {.locale = kUtf8});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string tic = TicOf(point);
  EXPECT_NE(tic.find("AREA " + kFilesCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_NE(tic.find("Pw " + kPasswordCp866 + "\r\n"), std::string::npos) << tic;
  EXPECT_EQ(ToNameOf(ReadBytes(point.netmail / "1.msg")), kUplinkCp866);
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
  const std::string subject = ReadBytes(point.netmail / "1.msg").substr(72, 72);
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

}  // namespace
}  // namespace zadazi::testing
