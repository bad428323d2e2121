// Reading "zadazi.cfg": lines, keywords, values, file echo areas and the checks of the settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "host/code_page.h"
#include "host/paths.h"

namespace zadazi {
namespace {

using namespace std::string_literals;

// HatchConfig holds the whole area table, so it lives on the heap.
struct Parsed {
  std::unique_ptr<HatchConfig> config = std::make_unique<HatchConfig>();
  ConfigReport report;
};

// Every call parses into a new HatchConfig, so no setting or area is carried over from one case to
// the next. No coding is passed, so ParseConfigText uses its default one.
Parsed Parse(std::string_view bytes) {
  Parsed parsed;
  parsed.report = ParseConfigText(bytes, *parsed.config);
  return parsed;
}

// Both strings are compared byte for byte with the report, so their punctuation and spelling have
// to follow the parser's. A skipped line gives two entries, the second without a number.
std::vector<std::string> SkippedLine(int number, std::string_view shown) {
  return {" - Error in line " + std::to_string(number) + "), in string: \"" + std::string(shown) + "\"",
          " = Line Skiped"};
}

// A bad FECHO line's report, followed by what such a line holds.
std::vector<std::string> SkippedFecho(int number, std::string_view shown) {
  // Starts with the two entries of SkippedLine and adds the hint as a third, so a bad area line is
  // expected to give exactly three entries in this order.
  std::vector<std::string> lines = SkippedLine(number, shown);
  lines.push_back(" - A FECHO line holds four fields separated by commas: FECHO = tag,password,uplink address,uplink "
                  "name");
  return lines;
}

// ---- Lines ----------------------------------------------------------------------------------

TEST(ConfigLinesTest, AllLineEndsWorkAndEveryLineIsCounted) {
  // Lines 4 and 6 have no "=" and so give their numbers away; everything after Ctrl-Z is gone.
  const Parsed p = Parse(
      "; comment\r\n"
      "ADDRESS=2:123/45.6\n"
      "\n"
      "BAD1\r"
      "SYSOP=Point Sysop\r\n"
      "BAD2\n"
      "NETMAIL=/net\r"
      "\x1A"
      "BAD3\n"
      "OUTBOUND=/out\n");
  EXPECT_EQ(p.config->address, "2:123/45.6");
  EXPECT_EQ(p.config->sysop, "Point Sysop");
  EXPECT_EQ(p.config->netmailDir, "/net");
  // OUTBOUND stands after the Ctrl-Z, so neither its value nor its flag may be set, and BAD3, also
  // after it, has no entry in the expected report.
  EXPECT_TRUE(p.config->outboundDir.empty());
  EXPECT_FALSE(p.report.sawOutbound);

  std::vector<std::string> expected = SkippedLine(4, "BAD1");
  const std::vector<std::string> second = SkippedLine(6, "BAD2");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(p.report.lines, expected);
}

TEST(ConfigLinesTest, CommentsOnlyInTheFirstColumn) {
  const Parsed p = Parse(
      ";ADDRESS=1:1/1\n"
      "%ADDRESS=1:1/2\n"
      "  ; not a comment\n");
  // A "%" in the first column makes a comment just as ";" does. The third line starts with blanks,
  // so it is read as a setting, and is reported because it has no "=".
  EXPECT_FALSE(p.report.sawAddress);
  EXPECT_TRUE(p.config->address.empty());
  EXPECT_EQ(p.report.lines, SkippedLine(3, "  ; not a comment"));
}

TEST(ConfigLinesTest, LinesWithoutEqualsSignAreReported) {
  EXPECT_EQ(Parse("ADDRESS\n").report.lines, SkippedLine(1, "ADDRESS"));
  // An empty line is passed over in silence but still counted, so the line after it is number 2. A
  // line of blanks is not empty and is reported like any other without "=".
  EXPECT_EQ(Parse("\n   \n").report.lines, SkippedLine(2, "   "));
}

// ---- Keywords and values --------------------------------------------------------------------

TEST(ConfigKeywordTest, CaseInsensitiveAndMayHaveMoreLetters) {
  struct Case {
    std::string_view line;
    std::string_view address;  // empty: not taken as ADDRESS
  };
  // A keyword matches when the line begins with it, so ADDRESSES is taken as ADDRESS, while ADDRES
  // is one letter short. The lines have no line end, which also shows that the last line of a file
  // needs none.
  const Case cases[] = {
      {"ADDRESS=2:123/45.6", "2:123/45.6"},
      {"Address=2:123/45.6", "2:123/45.6"},
      {"address = 2:123/45.6", "2:123/45.6"},
      {"ADDRESSES = 2:123/45.6", "2:123/45.6"},
      // A blank before the keyword makes an unknown setting, ignored without a word.
      {" ADDRESS = 2:123/45.6", ""},
      {"ADDRES = 2:123/45.6", ""},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.line);
    EXPECT_EQ(p.config->address, c.address) << c.line;
    // An unknown setting must leave both the value and the flag alone, and a known one must set
    // both; neither kind adds a report line.
    EXPECT_EQ(p.report.sawAddress, !c.address.empty()) << c.line;
    EXPECT_TRUE(p.report.lines.empty()) << c.line;
  }
}

TEST(ConfigKeywordTest, ValueStartsAfterTheFirstEqualsSign) {
  struct Case {
    std::string_view line;
    std::string_view sysop;
  };
  const Case cases[] = {
      {"SYSOP=Point Sysop", "Point Sysop"},
      {"SYSOP =   Point Sysop  ", "Point Sysop  "},
      // A tab, like every control byte, becomes a blank; leading blanks are gone by then.
      {"SYSOP =\tPoint", " Point"},
      {"SYSOP = a = b", "a = b"},
      {"SYSOP =    ", ""},
      {"SYSOP=", ""},
  };
  // Only blanks before the value go: the two after "Point Sysop" stay in it. The split is at the
  // first "=", so "SYSOP = a = b" gives "a = b" with its own sign kept.
  for (const Case& c : cases) EXPECT_EQ(Parse(c.line).config->sysop, c.sysop) << c.line;
}

TEST(ConfigKeywordTest, LastSettingWins) {
  const Parsed p = Parse(
      "ADDRESS=1:1/1\nSYSOP=First\nNETMAIL=/n1\nOUTBOUND=/o1\n"
      "ADDRESS=2:2/2\nSYSOP=Second\nNETMAIL=/n2\nOUTBOUND=/o2\n");
  EXPECT_EQ(p.config->address, "2:2/2");
  EXPECT_EQ(p.config->sysop, "Second");
  EXPECT_EQ(p.config->netmailDir, "/n2");
  EXPECT_EQ(p.config->outboundDir, "/o2");
  // The flags tell only that a line with the keyword came, so a second one leaves them set while
  // it replaces the value.
  EXPECT_TRUE(p.report.sawAddress && p.report.sawNetmail && p.report.sawOutbound);
}

// ---- File echo areas ------------------------------------------------------------------------

TEST(ConfigAreaTest, SplitsTheFourFieldsWithoutTrimming) {
  struct Case {
    std::string_view line;
    std::string_view tag, password, uplinkAddress, uplinkName;
  };
  // Only the first three commas separate fields; later ones belong to the uplink name, as in
  // "Name, Jr.". Empty fields are accepted here: ",,," still makes an area, with four empty texts.
  const Case cases[] = {
      {"FECHO = myfiles,secret,2:5020/1,Uplink Sysop", "MYFILES", "SECRET", "2:5020/1", "Uplink Sysop"},
      {"FECHO = A, B,1:2/3,Name", "A", " B", "1:2/3", "Name"},
      {"FECHO = a,b,1:2/3 , Name ", "A", "B", "1:2/3 ", " Name "},
      {"FECHO = a,b,1:2/3,Name, Jr.", "A", "B", "1:2/3", "Name, Jr."},
      {"FECHO = ,,,", "", "", "", ""},
      // Code page 866 letters are not upper-cased.
      // Tags are upper-cased in code page 866, Cyrillic letters too; passwords in Latin letters only.
      {"fecho = t\xA0g,p\xAF,1:2/3,N", "T\x80G", "P\xAF", "1:2/3", "N"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.line);
    ASSERT_EQ(p.config->areas.count, 1) << c.line;
    // Areas are numbered from 1, so the first one read is areas[1]. The count is asserted first,
    // so that a refused line stops the test before the entry is looked at.
    const AreaEntry& e = p.config->areas[1];
    EXPECT_EQ(e.tag, c.tag) << c.line;
    EXPECT_EQ(e.password, c.password) << c.line;
    EXPECT_EQ(e.uplinkAddress, c.uplinkAddress) << c.line;
    EXPECT_EQ(e.uplinkName, c.uplinkName) << c.line;
  }
}

// Taken as written, and said: a blank beside a comma is seldom meant, and goes out to the uplink.
TEST(ConfigAreaTest, BlanksAroundTheFieldsAreWarnedOf) {
  const std::string remove = "; remove the blanks around the commas unless they are meant";
  // One field with blanks gives the singular wording, several give one warning with the fields
  // listed in their order on the line. The tag is quoted as it was stored, in capitals and with
  // its blank, as in "PNTFILES ".
  const std::pair<std::string_view, std::string> cases[] = {
      {"FECHO = myfiles,secret,2:5020/1,Uplink Sysop", ""},
      {"FECHO = A, B,1:2/3,Name", " - Line 1 of zadazi.cfg: the password of area \"A\" starts or ends with a blank, "
                                  "which is taken as part of it" + remove},
      {"FECHO = PNTFILES, SECRET, 2:5020/1234, Boss Node",
       " - Line 1 of zadazi.cfg: the password, uplink address, uplink name of area \"PNTFILES\" start or end with "
       "blanks, which are taken as part of them" + remove},
      {"FECHO = pntfiles ,s,2:5020/1234,Boss Node ",
       " - Line 1 of zadazi.cfg: the tag, uplink name of area \"PNTFILES \" start or end with blanks, which are "
       "taken as part of them" + remove},
      {"FECHO = ,,,", ""},
  };
  for (const auto& [line, warning] : cases) {
    const Parsed p = Parse(std::string(line) + "\n");
    // A warning does not refuse the area: the count is 1 with and without blanks.
    EXPECT_EQ(p.config->areas.count, 1) << line;
    EXPECT_EQ(p.report.lines, warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{warning})
        << line;
    // The warning names the password field but must not show its value. The search is for capitals
    // because the password is upper-cased when it is read.
    for (const std::string& shown : p.report.lines) EXPECT_EQ(shown.find("SECRET"), std::string::npos) << shown;
  }
}

TEST(ConfigAreaTest, IncompleteAreaIsReportedWithThePasswordHidden) {
  struct Case {
    std::string_view value;
    std::string_view shown;
    std::string_view secret;  // must not reach the console
  };
  // The report shows the value up to its first separator and then "***" for the rest. A comma
  // there is shown as "?", a blank as itself; without a separator there is nothing to hide, and
  // NOCOMMA is shown whole.
  const Case cases[] = {
      {"TEST,Xsecret", "TEST?***", "Xsecret"},
      {"A,Bsecret,C", "A?***", "Bsecret"},
      {"A,,C", "A?***", ""},
      // Fields separated otherwise hide everything after the tag, too.
      {"PNTFILES PASSW4 2:5020/1234 Boss", "PNTFILES ***", "PASSW4"},
      {"NOCOMMA", "NOCOMMA", ""},
  };
  for (const Case& c : cases) {
    // Six comment lines first, so that the area is on line 7.
    const Parsed p = Parse(";\n;\n;\n;\n;\n;\nFECHO = " + std::string(c.value) + "\n");
    EXPECT_EQ(p.config->areas.count, 0) << c.value;
    EXPECT_EQ(p.report.lines, SkippedFecho(7, c.shown)) << c.value;
    // Searching for an empty text finds it at position 0 of any string, so a case without a secret
    // would fail the check below.
    if (c.secret.empty()) continue;
    for (const std::string& line : p.report.lines) {
      EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
    }
  }
}

TEST(ConfigAreaTest, KeepsTheFirstHundredAreas) {
  std::string text;
  for (int i = 1; i <= 102; ++i) text += "FECHO=T" + std::to_string(i) + ",P,2:1/1,N\n";
  const Parsed p = Parse(text);
  ASSERT_EQ(p.config->areas.count, 100);
  // With numbering from 1 the hundredth area is areas[100], the last one filled. Each line beyond
  // it gives a single message, without the "Line Skiped" entry that follows other refusals.
  EXPECT_EQ(p.config->areas[100].tag, "T100");
  const std::vector<std::string> expected = {" - Too many areas (100 at most), line 101 skipped",
                                             " - Too many areas (100 at most), line 102 skipped"};
  EXPECT_EQ(p.report.lines, expected);
  EXPECT_EQ(FindArea(*p.config, "T101"), 0);
}

TEST(ConfigAreaTest, FindAreaGivesTheFirstEqualTag) {
  const Parsed p = Parse(
      "FECHO=ONE,P1,2:1/1,N\n"
      "FECHO=TWO,P2,2:1/2,N\n"
      "FECHO=two,P3,2:1/3,N\n");
  EXPECT_EQ(FindArea(*p.config, "ONE"), 1);
  // The third line's "two" is stored as TWO, so the tag is there twice and the search has to stop
  // at entry 2. Storing a repeated tag is allowed; the later entry is just not the one found.
  EXPECT_EQ(FindArea(*p.config, "TWO"), 2);
  EXPECT_EQ(FindArea(*p.config, "THREE"), 0);
  // Unlike keywords in the file, a tag has to match in full: TW does not find TWO. The result 0
  // means no area, which works because no area has that number.
  EXPECT_EQ(FindArea(*p.config, "TW"), 0);
  EXPECT_EQ(FindArea(*p.config, ""), 0);
}

TEST(ConfigAreaTest, TagsAndPasswordsAreRefusedRatherThanCut) {
  // The two lengths lie on either side of the limit: 20 characters are taken and 21 are refused,
  // for the tag and the password alike.
  const std::string twenty(20, 't'), longer(21, 't');
  struct Case {
    std::string value;
    int count;
    std::string shown;  // the report, "" when the area is taken
  };
  // A tag that is too long is shown whole, in the case it was typed in, with "***" for the fields
  // after it. When the password is too long, only the tag is shown.
  const Case cases[] = {
      {twenty + "," + twenty + ",2:1/1,N", 1, ""},
      {longer + ",pw,2:1/1,N", 0, " - Area tag too long (20 characters at most) in line 1: \"" + longer + ",***\""},
      {"t," + longer + ",2:1/1,N", 0, " - Password too long (20 characters at most) in line 1: \"t,***\""},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse("FECHO=" + c.value + "\n");
    EXPECT_EQ(p.config->areas.count, c.count) << c.value;
    const std::vector<std::string> expected =
        c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown, " = Line Skiped"};
    EXPECT_EQ(p.report.lines, expected) << c.value;
  }
}

TEST(ConfigAreaTest, ControlBytesInTextValuesBecomeBlanks) {
  // The s suffix keeps what follows the NUL, where a plain literal would end when it is made a
  // string_view. The literal is split after \x7F because the letter B would otherwise be read as
  // one more hexadecimal digit.
  const Parsed p = Parse("ADDRESS=2:1/1.2\x01\nSYSOP=A\x7F" "B\nFECHO=t\x1B" "g,p\tw,2:1/1\x1F,N\x00m\n"s);
  // A control byte at the end becomes a blank that stays in the value; it is not trimmed away.
  EXPECT_EQ(p.config->address, "2:1/1.2 ");
  EXPECT_EQ(p.config->sysop, "A B");
  ASSERT_EQ(p.config->areas.count, 1);
  EXPECT_EQ(p.config->areas[1].tag, "T G");
  EXPECT_EQ(p.config->areas[1].password, "P W");
  EXPECT_EQ(p.config->areas[1].uplinkAddress, "2:1/1 ");
  EXPECT_EQ(p.config->areas[1].uplinkName, "N m");
  // Reported lines are blanked for the console as well.
  EXPECT_EQ(Parse("BAD\x1B[2J\n").report.lines, SkippedLine(1, "BAD [2J"));
}

TEST(ConfigLinesTest, LineNumbersGoPast65535) {
  std::string text;
  // A 16-bit line counter would start again at 65536 and report the last line as 4465 (70001 -
  // 65536).
  for (int i = 0; i < 70000; ++i) text += ";\n";
  EXPECT_EQ(Parse(text + "BAD\n").report.lines, SkippedLine(70001, "BAD"));
}

// ---- Code sets ------------------------------------------------------------------------------

TEST(ConfigCodeSetTest, Utf8ValuesBecomeCodePage866AndOthersStay) {
  struct Case {
    std::string line;
    host::TextCoding coding;
    std::string sysop;
    std::size_t problems;
  };
  const Case cases[] = {
      {"SYSOP=Пётр", host::TextCoding::utf8, "\x8F\xF1\xE2\xE0", 0},
      {"SYSOP=\x8F\xF1\xE2\xE0", host::TextCoding::utf8, "\x8F\xF1\xE2\xE0", 0},  // written in 866
      {"SYSOP=Пётр", host::TextCoding::cp866, "Пётр", 0},                             // no UTF-8 console
      {"SYSOP=a\xE2\x80\x94" "b", host::TextCoding::utf8, "a?b", 1},                // an em dash
  };
  for (const Case& c : cases) {
    auto config = std::make_unique<HatchConfig>();
    const ConfigReport report = ParseConfigText(";\n" + c.line + "\n", *config, c.coding);
    // Bytes that are not valid UTF-8 stay as they are even when the coding is utf8, so a value
    // written in code page 866 survives. The three bytes of the em dash become one "?" and one
    // problem.
    EXPECT_EQ(config->sysop, c.sysop) << c.line;
    const std::vector<std::string> problems(c.problems, "Line 2 of zadazi.cfg holds a character that code page 866 lacks");
    EXPECT_EQ(report.problems, problems) << c.line;
  }
}

TEST(ConfigCodeSetTest, AreaFieldsAreConvertedAndDirectoriesNever) {
  auto config = std::make_unique<HatchConfig>();
  const ConfigReport report =
      ParseConfigText("NETMAIL=/почта\nFECHO=файлы,пароль,2:1/1,Борис\n", *config, host::TextCoding::utf8);
  EXPECT_TRUE(report.problems.empty());
  // With only a text coding given, directories keep the bytes of the file, here UTF-8, while the
  // area's fields on the next line are converted.
  EXPECT_EQ(config->netmailDir, "/почта");
  ASSERT_EQ(config->areas.count, 1);
  EXPECT_EQ(config->areas[1].tag, "\x94\x80\x89\x8B\x9B");  // ФАЙЛЫ
  // The password is converted but its Cyrillic letters stay small, whereas those of the tag above
  // become capitals. The conversion has to come first, since the upper-casing works on code page
  // 866 bytes.
  EXPECT_EQ(config->areas[1].password, "\xAF\xA0\xE0\xAE\xAB\xEC");
  EXPECT_EQ(config->areas[1].uplinkName, "\x81\xAE\xE0\xA8\xE1");
  // Twelve Cyrillic letters are 24 bytes of UTF-8 but twelve characters of the tag.
  config = std::make_unique<HatchConfig>();
  EXPECT_TRUE(ParseConfigText("FECHO=файлыфайлыфа,p,2:1/1,N\n", *config, host::TextCoding::utf8).lines.empty());
  // The limit of 20 is applied after the conversion; counted on the bytes of the file, this tag of
  // 24 would be refused.
  EXPECT_EQ(config->areas.count, 1);
}

// An editor saving UTF-8 may put a byte order mark first; the first line's keyword stays seen.
TEST(ConfigLinesTest, ByteOrderMarkAtTheStartIsSkipped) {
  // If the mark stayed in the line, the line would not begin with ADDRESS and would be ignored as
  // an unknown setting, without any report.
  const Parsed p = Parse("\xEF\xBB\xBF" "ADDRESS=2:123/45.6\nSYSOP=\xEF\xBB\xBFMe\n");
  EXPECT_TRUE(p.report.sawAddress);
  EXPECT_EQ(p.config->address, "2:123/45.6");
  EXPECT_TRUE(p.report.lines.empty());
  // Only at the start: inside the file it is part of the line.
  EXPECT_EQ(p.config->sysop, "\xEF\xBB\xBFMe");
  // The mark must not push the ";" out of the first column, or this line would be reported for its
  // missing "=".
  EXPECT_EQ(Parse("\xEF\xBB\xBF; comment\n").report.lines.size(), 0u);
}

TEST(ConfigKeywordTest, LogNamesTheLogFileAndIsOptional) {
  auto config = std::make_unique<HatchConfig>();
  ConfigReport report = ParseConfigText("ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=/o\nLog = logs/zadazi.log\n", *config);
  EXPECT_EQ(config->logPath, "logs/zadazi.log");
  // CheckConfig changes the configuration it is given: the path is still as written after the
  // parse, and is joined to the current directory only here.
  EXPECT_TRUE(CheckConfig(*config, report, host::kPosixRules, "/home/point").empty());
  EXPECT_EQ(config->logPath, "/home/point/logs/zadazi.log");

  config = std::make_unique<HatchConfig>();
  report = ParseConfigText("ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=/o\n", *config);
  EXPECT_TRUE(CheckConfig(*config, report, host::kPosixRules, "/home/point").empty());
  // Without a LOG line the path has to stay empty; joined to the current directory it would become
  // "/home/point" and look like a setting.
  EXPECT_TRUE(config->logPath.empty());

  config = std::make_unique<HatchConfig>();
  report = ParseConfigText("ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=/o\nLOG=/var/log/z\x1B.log\n", *config);
  const std::vector<std::string> problems = CheckConfig(*config, report, host::kPosixRules, "/home/point");
  ASSERT_EQ(problems.size(), 1u);
  // In paths a control byte is kept by the parser and refused by the check, while in text values
  // such as SYSOP it turns into a blank.
  EXPECT_TRUE(problems[0].starts_with("LOG file holds a control character")) << problems[0];
}

// Where the file tells its own code set (Windows), a byte order mark or settings in valid UTF-8
// beyond ASCII make it UTF-8, paths included; elsewhere the console decides and paths are bytes.
TEST(ConfigCodeSetTest, CodingOfTheFile) {
  using host::TextCoding;
  struct Case {
    const char* what;
    std::string bytes;
    TextCoding console;
    bool tellsItsCoding;
    TextCoding text;
    bool pathsConverted;
  };
  // One setting that is not valid UTF-8 makes the whole file code page 866, even with UTF-8
  // letters in another. Plain ASCII gives cp866 here too, as nothing in it speaks for UTF-8.
  const Case cases[] = {
      {"the console decides", "SYSOP=\x8F\xF1\n", TextCoding::utf8, false, TextCoding::utf8, false},
      {"the C locale", "SYSOP=Пётр\n", TextCoding::cp866, false, TextCoding::cp866, false},
      {"a byte order mark", "\xEF\xBB\xBFSYSOP=Boss\n", TextCoding::cp866, true, TextCoding::utf8, true},
      {"UTF-8 letters", "ADDRESS=2:1/1\nSYSOP=Босс Нод\n", TextCoding::cp866, true, TextCoding::utf8, true},
      {"an em dash", "SYSOP=Boss \xE2\x80\x94 Node\n", TextCoding::cp866, true, TextCoding::utf8, true},
      {"code page 866 letters", "SYSOP=\x81\xAE\xE1\xE1\n", TextCoding::cp866, true, TextCoding::cp866, true},
      {"one value in code page 866", "SYSOP=Босс\nFECHO=\xE4\xA0\xA9\xAB,p,2:1/1,N\n", TextCoding::cp866, true,
       TextCoding::cp866, true},
      {"ASCII only", "SYSOP=Boss\n", TextCoding::cp866, true, TextCoding::cp866, true},
      // Comments do not count: a code page 866 remark above UTF-8 settings.
      {"a comment in code page 866", "; \x81\xAE\xE1\xE1\nSYSOP=Босс\n", TextCoding::cp866, true, TextCoding::utf8,
       true},
  };
  for (const Case& c : cases) {
    const ConfigCoding coding = CodingOfConfig(c.bytes, c.console, c.tellsItsCoding);
    EXPECT_EQ(coding.text, c.text) << c.what;
    // Whether paths are converted follows tellsItsCoding in every case, whichever coding is found
    // for the text.
    EXPECT_EQ(coding.pathsConverted, c.pathsConverted) << c.what;
  }
}

TEST(ConfigCodeSetTest, PathsInAUtf8FileAreConvertedWhereTheyAreText) {
  auto config = std::make_unique<HatchConfig>();
  const ConfigReport report = ParseConfigText("NETMAIL=C:\\Почта\nOUTBOUND=C:\\Out\xE2\x80\x94\nLOG=Лог\n", *config,
                                              ConfigCoding(host::TextCoding::utf8, true));
  EXPECT_EQ(config->netmailDir, "C:\\\x8F\xAE\xE7\xE2\xA0");
  EXPECT_EQ(config->logPath, "\x8B\xAE\xA3");
  EXPECT_EQ(report.problems,
            std::vector<std::string>{"Line 2 of zadazi.cfg holds a character that code page 866 lacks"});
}

// ---- Checking the settings ------------------------------------------------------------------

constexpr std::string_view kGoodConfig =
    "ADDRESS=2:123/45.6\n"
    "NETMAIL=net\n"
    "OUTBOUND=/var/Out/\n";

// Parses and checks in the order the program's functions need, since CheckConfig takes the report
// of the same parse. Only the problems of the check are returned; lines skipped by the parser are
// not. The caller passes the configuration in to look at the directories and numbers afterwards.
std::vector<std::string> Check(std::string_view text, const host::PathRules& rules, std::string_view currentDir,
                               HatchConfig& config) {
  const ConfigReport report = ParseConfigText(text, config);
  return CheckConfig(config, report, rules, currentDir);
}

// One character over the field: said to be too long, whole, not cut into a valid-looking address.
// A later ADDRESS line that fits replaces it.
TEST(CheckConfigTest, AnAddressTooLongIsShownWhole) {
  auto config = std::make_unique<HatchConfig>();
  // The address has 21 characters. Cut to 20 it would read "65535:65535/65535.65", a valid address
  // of another point, so the check must refuse it and quote all of it.
  EXPECT_EQ(Check("ADDRESS=65535:65535/65535.655\nNETMAIL=/n\nOUTBOUND=/o\n", host::kPosixRules, "/", *config),
            std::vector<std::string>{"ADDRESS \"65535:65535/65535.655\" in zadazi.cfg is too long (20 characters at most)"});
  config = std::make_unique<HatchConfig>();
  EXPECT_TRUE(
      Check("ADDRESS=65535:65535/65535.655\nADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=/o\n", host::kPosixRules, "/", *config)
          .empty());
}

TEST(CheckConfigTest, MakesDirectoriesAbsoluteWithFinalSeparator) {
  auto config = std::make_unique<HatchConfig>();
  EXPECT_TRUE(Check(kGoodConfig, host::kPosixRules, "/home/point", *config).empty());
  // The relative directory gets the current one in front and a separator at the end. The outbound
  // directory has its separator already and must not get a second, and its capital letter stays
  // under these rules.
  EXPECT_EQ(config->netmailDir, "/home/point/net/");
  EXPECT_EQ(config->outboundDir, "/var/Out/");
  EXPECT_EQ(config->pointAddress, (FidoAddress{2, 123, 45, 6}));

  // The address keeps its blanks as text; its numbers are read without them.
  config = std::make_unique<HatchConfig>();
  EXPECT_TRUE(Check("ADDRESS = 2:5020/1234  \nNETMAIL=/var/Net\nOUTBOUND=out\n", host::kPosixRules, "/", *config)
                  .empty());
  EXPECT_EQ(config->netmailDir, "/var/Net/");
  // The current directory "/" ends with a separator itself, so the joined path is "/out/" and not
  // "//out/".
  EXPECT_EQ(config->outboundDir, "/out/");
  EXPECT_EQ(config->address, "2:5020/1234  ");
  // An address without a point is a valid one, and its point number is 0.
  EXPECT_EQ(config->pointAddress, (FidoAddress{2, 5020, 1234, 0}));
}

TEST(CheckConfigTest, DosDirectoriesAreUpperCased) {
  auto config = std::make_unique<HatchConfig>();
  EXPECT_TRUE(
      Check("ADDRESS=2:123/45.6\nnetmail=c:\\mail\\netmail\noutbound=out\n", host::kDosRules, "C:\\POINT", *config)
          .empty());
  EXPECT_EQ(config->netmailDir, "C:\\MAIL\\NETMAIL\\");
  EXPECT_EQ(config->outboundDir, "C:\\POINT\\OUT\\");
}

TEST(CheckConfigTest, NamesEachUnusableSetting) {
  // The lengths count the leading "/": 1 and 68 letters make 69, which a final separator brings to
  // the limit of 70. The text of 70 letters and slash has no room left for one.
  const std::string dir69 = std::string("/").append(68, 'n');
  const std::string dir70 = std::string("/").append(69, 'n');
  const std::string dir70Slash = dir69 + "/";
  const std::string dir71Slash = dir70 + "/";
  // The outbound directory leaves room for a TIC name in a subject of 71.
  const std::string outbound59Slash = std::string(1, '/').append(57, 'o').append("/");
  const std::string outbound60Slash = std::string(1, '/').append(58, 'o').append("/");
  // "/home/point/" and 58 more make 70, and the final "/" one too many.
  const std::string relative58(58, 'r');
  // One character fewer fits exactly: 12 for "/home/point/", 57 for the name and 1 for the final
  // separator make 70.
  const std::string relative57(57, 'r');
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> named;  // sorted
  };
  const Case cases[] = {
      {"good", std::string(kGoodConfig), {}},
      // Address
      {"no address", "NETMAIL=/n\nOUTBOUND=/o\n", {"ADDRESS"}},
      {"empty address", "ADDRESS =  \nNETMAIL=/n\nOUTBOUND=/o\n", {"ADDRESS"}},
      {"address without zone", "ADDRESS=123/45\nNETMAIL=/n\nOUTBOUND=/o\n", {"ADDRESS"}},
      {"address with junk", "ADDRESS=2:123/45.x\nNETMAIL=/n\nOUTBOUND=/o\n", {"ADDRESS"}},
      // Directories missing or empty
      {"no netmail", "ADDRESS=2:1/1\nOUTBOUND=/o\n", {"NETMAIL"}},
      {"empty netmail", "ADDRESS=2:1/1\nNETMAIL =   \nOUTBOUND=/o\n", {"NETMAIL"}},
      {"no outbound", "ADDRESS=2:1/1\nNETMAIL=/n\n", {"OUTBOUND"}},
      {"empty outbound", "ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=\n", {"OUTBOUND"}},
      {"nothing at all", "", {"ADDRESS", "NETMAIL", "OUTBOUND"}},
      // Directory lengths, counted with the final separator
      {"69 and separator", "ADDRESS=2:1/1\nNETMAIL=" + dir69 + "\nOUTBOUND=/o\n", {}},
      {"70 with separator", "ADDRESS=2:1/1\nNETMAIL=" + dir70Slash + "\nOUTBOUND=" + outbound59Slash + "\n", {}},
      {"outbound of 60", "ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=" + outbound60Slash + "\n", {"OUTBOUND"}},
      {"outbound of 60 less its separator", "ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=/" + std::string(58, 'o') + "\n",
       {"OUTBOUND"}},
      {"70 without separator", "ADDRESS=2:1/1\nNETMAIL=" + dir70 + "\nOUTBOUND=/o\n", {"NETMAIL"}},
      {"71 cut", "ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=" + dir71Slash + "\n", {"OUTBOUND"}},
      {"relative fits", "ADDRESS=2:1/1\nNETMAIL=" + relative57 + "\nOUTBOUND=/o\n", {}},
      {"relative too long", "ADDRESS=2:1/1\nNETMAIL=" + relative58 + "\nOUTBOUND=/o\n", {"NETMAIL"}},
      // A NUL would end the name early and a line end break the subject.
      {"NUL in netmail", "ADDRESS=2:1/1\nNETMAIL=/n\0x\nOUTBOUND=/o\n"s, {"NETMAIL"}},
      {"escape in outbound", "ADDRESS=2:1/1\nNETMAIL=/n\nOUTBOUND=/o\x1B\n", {"OUTBOUND"}},
  };
  // The keys are looked for in the text of each problem. The directories in the cases have no
  // capitals, so a path quoted in a message can't be mistaken for a key.
  const std::string_view keys[] = {"ADDRESS", "NETMAIL", "OUTBOUND"};
  for (const Case& c : cases) {
    auto config = std::make_unique<HatchConfig>();
    const std::vector<std::string> problems = Check(c.text, host::kPosixRules, "/home/point", *config);
    std::vector<std::string> named;
    for (const std::string& problem : problems) {
      for (std::string_view key : keys) {
        if (problem.find(key) != std::string::npos) named.emplace_back(key);
      }
    }
    // Sorted because the test does not depend on the order in which the problems are given.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, c.named) << c.name;
    // Catches a problem that names none of the three keys, which would leave no trace in the list
    // above.
    EXPECT_EQ(problems.size(), c.named.size()) << c.name;
  }
}

TEST(CheckConfigTest, ControlCharacterFromTheCurrentDirectoryIsRefusedToo) {
  auto config = std::make_unique<HatchConfig>();
  // The setting itself has no control character; the line end comes in when "net" is joined to the
  // current directory, so the check has to look at the full path.
  const std::vector<std::string> problems =
      Check("ADDRESS=2:1/1\nNETMAIL=net\nOUTBOUND=/o\n", host::kPosixRules, "/home/po\nint", *config);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].starts_with("NETMAIL directory holds a control character: ")) << problems[0];
  // The message quotes the path, but must not carry its line end to the console.
  EXPECT_EQ(problems[0].find('\n'), std::string::npos);
}

// With the current directory gone, a relative directory would go into the subjects as it is,
// for a mailer that runs elsewhere.
TEST(CheckConfigTest, RelativeDirectoriesNeedTheCurrentDirectory) {
  auto config = std::make_unique<HatchConfig>();
  // A current directory of "." stands for one that could not be found out. The absolute OUTBOUND
  // does not need it, so only NETMAIL is refused.
  const std::vector<std::string> problems =
      Check("ADDRESS=2:1/1\nNETMAIL=netmail\nOUTBOUND=/o\n", host::kPosixRules, ".", *config);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].starts_with("NETMAIL directory can't be made a full path")) << problems[0];
  auto dosConfig = std::make_unique<HatchConfig>();
  // "D:NET" depends on the current directory of drive D:, and the one given is on C:, so it can't
  // be completed. "C:\O" is complete and gives no problem.
  EXPECT_EQ(Check("ADDRESS=2:1/1\nNETMAIL=D:NET\nOUTBOUND=C:\\O\n", host::kDosRules, "C:\\FIDO", *dosConfig).size(), 1u);
}

// What Windows makes of a directory setting, and the ones no mailer could use.
TEST(CheckConfigTest, WindowsDirectoriesAreTheOnesTheFileSystemFinds) {
  struct Case {
    std::string setting;  // the NETMAIL line's value
    std::string dir;      // empty: refused with the problem below
    std::string problem;
  };
  // Dots at the end of each part of the path are dropped, not just those at the very end, and "/"
  // becomes "\". So "mail.\net.\" under C:\FIDO gives "C:\FIDO\MAIL\NET\", in capitals.
  const Case cases[] = {
      {"netmail.", "C:\\FIDO\\NETMAIL\\", ""},
      {"mail.\\net.\\", "C:\\FIDO\\MAIL\\NET\\", ""},
      {"c:/fido/netmail...", "C:\\FIDO\\NETMAIL\\", ""},
      {"D:netmail", "", "is relative to the current directory of drive D:, which is not known here; give it in full"},
      {"\\\\?\\C:\\FIDO\\NETMAIL", "", "starts with \\\\?\\ or \\\\.\\, which a mailer can't use"},
      {"\\\\.\\C:\\FIDO\\NETMAIL", "", "starts with \\\\?\\ or \\\\.\\, which a mailer can't use"},
  };
  for (const Case& c : cases) {
    auto config = std::make_unique<HatchConfig>();
    const std::vector<std::string> problems =
        Check("ADDRESS=2:1/1\nNETMAIL=" + c.setting + "\nOUTBOUND=C:\\O\n", host::kWindowsRules, "C:\\FIDO", *config);
    if (c.dir.empty()) {
      // Asserted rather than expected, because the lines below read problems[0], which an empty
      // list does not have.
      ASSERT_EQ(problems.size(), 1u) << c.setting;
      EXPECT_TRUE(problems[0].starts_with("NETMAIL directory ")) << problems[0];
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    } else {
      EXPECT_TRUE(problems.empty()) << c.setting << ": " << (problems.empty() ? "" : problems[0]);
      EXPECT_EQ(config->netmailDir, c.dir) << c.setting;
    }
  }
}

}  // namespace
}  // namespace zadazi
