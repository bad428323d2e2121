// The lines of a description text, and the one rule each line from the command line or a
// file follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run.h"

namespace zadazi {
namespace {

TEST(TextLinesTest, EveryLineEndAndTheEndOfADosText) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\rthree", {"one", "two", "three"}},
      {"one\r\n\r\nthree\r\n", {"one", "", "three"}},  // an empty line inside is kept
      {"\n", {""}},
      {"one\r\ntwo\r\n\x1A", {"one", "two"}},            // DOS's end of a text
      {"one\x1A" "after the end\r\n", {"one"}},
      {"one\r\r\n", {"one", ""}},                        // a CR alone, then CR LF
  };
  for (const Case& c : cases) EXPECT_EQ(TextLines(c.text), c.lines) << ::testing::PrintToString(c.text);
}

struct Checked {
  std::string line;  // the description's line, when taken
  int exitCode = -1; // the run's end, when refused
  std::string shown;
};

Checked Check(std::string_view bytes, host::TextCoding coding) {
  Checked result;
  Console console{&result.shown};
  try {
    result.line = CheckedDescriptionLine(console, bytes, coding, "Line 2 of \"d.txt\"").str();
  } catch (const RunEnd& end) {
    result.exitCode = end.code;
  }
  return result;
}

TEST(CheckedDescriptionLineTest, ConvertedOrTakenAsItIsAndNeverCut) {
  using host::TextCoding;
  struct Case {
    std::string bytes;
    TextCoding coding;
    std::string line;     // taken, in code page 866
    std::string refusal;  // or the problem line
  };
  const Case cases[] = {
      {"Nodelist \xE2\x80\x94 day 003", TextCoding::utf8, "Nodelist - day 003", ""},  // a look-alike
      {"\xD0\x9D\xD0\xBE\xD0\xB4", TextCoding::utf8, "\x8D\xAE\xA4", ""},               // "Нод" converted
      {"\x8D\xAE\xA4", TextCoding::utf8, "\x8D\xAE\xA4", ""},                          // code page 866 as it is
      {"\xD0\x9D", TextCoding::cp866, "\xD0\x9D", ""},                                 // no UTF-8 console
      {"a\tb", TextCoding::utf8, "a b", ""},                                           // a control byte a blank
      {std::string(80, 'x'), TextCoding::utf8, std::string(80, 'x'), ""},
      {std::string(81, 'x'), TextCoding::utf8, "",
       " - Line 2 of \"d.txt\" is longer than the 80 bytes of a TIC file's line; it is never cut\n"},
      {"caf\xC3\xA9", TextCoding::utf8, "",
       " - Line 2 of \"d.txt\" holds a character code page 866 lacks: U+00E9, after \"caf\"\n"},
  };
  for (const Case& c : cases) {
    const Checked checked = Check(c.bytes, c.coding);
    if (c.refusal.empty()) {
      EXPECT_EQ(checked.line, c.line) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(checked.exitCode, -1);
    } else {
      EXPECT_EQ(checked.exitCode, 1) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(checked.shown, c.refusal + " = Exiting.\n");
    }
  }
}

}  // namespace
}  // namespace zadazi
