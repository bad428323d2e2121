// Text utilities: bounded texts, upper-casing, words, numbers and FidoNet addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace zadazi {
namespace {

// The constructor and assignment both cut to the template's maximum. Exactly five bytes fit
// BoundedText<5> whole and leave the flag off; the eight of "abcdefgh" keep their first five and
// set it.
TEST(BoundedTextTest, KeepsAtMostMaxBytesAndTellsWhenCut) {
  BoundedText<5> text("abcde");
  EXPECT_EQ(text, "abcde");
  EXPECT_FALSE(text.wasCut());

  text = "abcdefgh";
  EXPECT_EQ(text, "abcde");
  EXPECT_TRUE(text.wasCut());

  // The flag describes the last value only.
  text = "ab";
  EXPECT_EQ(text, "ab");
  EXPECT_FALSE(text.wasCut());

  text = "";
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(text.wasCut());
}

TEST(UpperCaseTextTest, ChangesOnlyLatinLowerCase) {
  EXPECT_EQ(UpperCaseText("abc xyz-09_AZ"), "ABC XYZ-09_AZ");
  // Code page 866 lower-case Cyrillic must stay as it is.
  EXPECT_EQ(UpperCaseText("a\xA0\xAF\xE0z"), "A\xA0\xAF\xE0Z");
  // These are the ASCII neighbours of the letters: "`" and "{" enclose a-z, "@" and "[" enclose
  // A-Z. A range check that is one too wide would change one of them.
  EXPECT_EQ(UpperCaseText("`{@["), "`{@[");
}

// Area tags match in any case, Cyrillic ones too, and go into the TIC file in capitals.
TEST(UpperCaseTextTest, Cp866ChangesCyrillicLowerCaseToo) {
  // "файлы ёжик", "єїў" and "abc" in code page 866
  EXPECT_EQ(UpperCaseCp866("\xE4\xA0\xA9\xAB\xEB \xF1\xA6\xA8\xAA \xF3\xF5\xF7 abc"),
            "\x94\x80\x89\x8B\x9B \xF0\x86\x88\x8A \xF2\xF4\xF6 ABC");
  // Capitals, box drawing, the sign for numbers and the other symbols stay.
  EXPECT_EQ(UpperCaseCp866("\x80\x9F\xB0\xDF\xF0\xF8\xFC\xFE\xFF"), "\x80\x9F\xB0\xDF\xF0\xF8\xFC\xFE\xFF");
  // UTF-8 taken as it is would become other characters: only its Latin letters change.
  EXPECT_EQ(UpperCaseCp866("\xD1\x84\xD0\xB0 \xD0\xA0 \xE2\x80\x94 ab"), "\xD1\x84\xD0\xB0 \xD0\xA0 \xE2\x80\x94 AB");
}

// Words are numbered from 1, and a run of delimiters separates only once, so empty fields vanish:
// in "2::100//5" word 2 is "100". A number past the last word gives an empty text, which is how an
// address without a point shows an empty word 4.
TEST(ExtractWordTest, CountsMaximalRunsOfNonDelimiters) {
  struct Case {
    int n;
    std::string_view s;
    std::string_view delims;
    std::string_view word;
  };
  const Case cases[] = {
      // Blanks
      {1, "  a  b ", " ", "a"},
      {2, "  a  b ", " ", "b"},
      {3, "a b", " ", ""},
      {1, "", " ", ""},
      {1, "   ", " ", ""},
      // Address parts
      {1, "2:100/5.7", "./:", "2"},
      {2, "2:100/5.7", "./:", "100"},
      {3, "2:100/5.7", "./:", "5"},
      {4, "2:100/5.7", "./:", "7"},
      {4, "2:100/5", "./:", ""},
      {2, "2::100//5", "/:", "100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWord(c.n, c.s, c.delims), c.word) << "word " << c.n << " of \"" << c.s << "\"";
  }
}

// On success the second argument gets the low 16 bits, so 70000 becomes 70000 - 65536 = 4464. On
// failure the same argument holds a position: 2 for a lone "-", where the digit is missing, and 10
// for 4294967296, whose tenth digit no longer fits 32 bits.
TEST(StrToIntTest, ParsesOrGivesThePositionOfTheFirstBadByte) {
  struct Case {
    std::string_view s;
    bool ok;
    std::uint16_t value;
  };
  const Case cases[] = {
      // Decimal, blanks and signs
      {"42   ", true, 42},
      {"   42", true, 42},
      {"0", true, 0},
      {"+7", true, 7},
      {"-1", true, 65535},
      {"65535", true, 65535},
      // Low 16 bits of a 32-bit result
      {"70000", true, 4464},
      {"4294967295", true, 65535},
      // Hexadecimal
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"$FFFFFFFF", true, 65535},
      // Failures: position of the offending byte, 1-based
      {"", false, 1},
      {"   ", false, 1},
      {"-", false, 2},
      {"$", false, 2},
      {"50x1", false, 3},
      {"12a", false, 3},
      {"1 2", false, 2},
      {"$1G", false, 3},
      // More than 32 bits
      {"4294967296", false, 10},
      {"$100000000", false, 10},
  };
  for (const Case& c : cases) {
    // No case expects 12345, so a call that leaves the argument unwritten fails on either outcome.
    std::uint16_t value = 12345;
    EXPECT_EQ(StrToInt(c.s, value), c.ok) << "\"" << c.s << "\"";
    EXPECT_EQ(value, c.value) << "\"" << c.s << "\"";
  }
}

// TwoDigits pads but never shortens: 1997 stays "1997", so a caller that wants a two-digit year
// has to reduce it first.
TEST(NumberTextTest, IntToStrAndTwoDigits) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(65535), "65535");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(12), "12");
  EXPECT_EQ(TwoDigits(1997), "1997");
}

// Blanks are accepted around the address but not inside it, and a missing point is read as 0.
// Parts are stricter than StrToInt: a sign is refused, and 65536 fails instead of wrapping to 0.
TEST(ParseFidoAddressTest, ZoneNetNodeWithOptionalPoint) {
  struct Case {
    std::string_view s;
    std::optional<FidoAddress> parsed;
  };
  const Case cases[] = {
      // Accepted
      {"2:123/45", FidoAddress{2, 123, 45, 0}},
      {"2:123/45.6", FidoAddress{2, 123, 45, 6}},
      {"0:0/0.0", FidoAddress{0, 0, 0, 0}},
      {"65535:65535/65535.65535", FidoAddress{65535, 65535, 65535, 65535}},
      {"  2:5020/1234.5  ", FidoAddress{2, 5020, 1234, 5}},
      // Missing parts
      {"", std::nullopt},
      {"123/45", std::nullopt},
      {"2:123", std::nullopt},
      {"2:123/", std::nullopt},
      {"2:123/45.", std::nullopt},
      {":123/45", std::nullopt},
      // Extra or foreign bytes
      {"2:123/45.6.7", std::nullopt},
      {"2:12a/4", std::nullopt},
      {"2: 123/45", std::nullopt},
      {"2:123 /45", std::nullopt},
      {"-2:1/1", std::nullopt},
      {"+2:1/1", std::nullopt},
      // Out of range
      {"2:65536/1", std::nullopt},
      {"2:1/1.65536", std::nullopt},
      {"99999999999:1/1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFidoAddress(c.s), c.parsed) << "\"" << c.s << "\"";
}

}  // namespace
}  // namespace zadazi
