// Text utilities: bounded texts, UTF-8 decoding, upper-casing, numbers and FidoNet addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/text.h"

namespace zadazi {
namespace {

TEST(BoundedTextTest, TakesAWholeValueOrCutsOnlyWhenAskedTo) {
  BoundedText<5> text("abcde");
  EXPECT_EQ(text, "abcde");
  EXPECT_FALSE(text.wasCut());
  // A value too long for the field is never stored cut by a plain conversion.
  EXPECT_THROW(text = "abcdef", std::length_error);
  EXPECT_EQ(text, "abcde");
  EXPECT_THROW(BoundedText<5>("abcdef"), std::length_error);

  text = BoundedText<5>::CutToFit("abcdefgh");
  EXPECT_EQ(text, "abcde");
  EXPECT_TRUE(text.wasCut());
  // The flag describes the last value only.
  text = BoundedText<5>::CutToFit("abcde");
  EXPECT_FALSE(text.wasCut());
  text = BoundedText<5>::CutToFit("abcdefgh");
  text = "ab";
  EXPECT_FALSE(text.wasCut());
}

// Each step of a decoding: "U+XXXX" for a character, "!N" for a malformed sequence of N bytes.
std::string DecodingSteps(std::string_view s) {
  std::string steps;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Character c = DecodeUtf8(s, i);
    char step[16];
    if (c.valid) {
      std::snprintf(step, sizeof step, "U+%04X", static_cast<unsigned>(c.codePoint));
    } else {
      std::snprintf(step, sizeof step, "!%zu", c.taken);
    }
    if (!steps.empty()) steps += ' ';
    steps += step;
    i += c.taken;
  }
  return steps;
}

TEST(Utf8Test, DecodesStrictlyByMaximalSubparts) {
  struct Case {
    const char* bytes;
    const char* steps;
  };
  const Case cases[] = {
      {"a\xD0\x81\xE2\x82\xAC", "U+0061 U+0401 U+20AC"},
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "U+1F600 U+10FFFF"},
      {"\x80", "!1"},                         // continuation byte without a lead
      {"\xFF" "A", "!1 U+0041"},              // never a UTF-8 byte
      {"\xC0\xAF", "!1 !1"},                  // overlong "/", two bytes
      {"\xE0\x80\xAF", "!1 !1 !1"},           // overlong "/", three bytes
      {"\xF0\x80\x80\xAF", "!1 !1 !1 !1"},    // overlong "/", four bytes
      {"\xED\xA0\x80", "!1 !1 !1"},           // surrogate
      {"\xF4\x90\x80\x80", "!1 !1 !1 !1"},    // above U+10FFFF
      {"\xD0", "!1"},                         // cut at the end of the text
      {"\xE2\x82" "x", "!2 U+0078"},          // cut short: one step, then the next byte
      {"\xD0\xD0\x9F", "!1 U+041F"},          // a new lead ends the broken one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodingSteps(c.bytes), c.steps) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(IsValidUtf8(c.bytes), std::string_view(c.steps).find('!') == std::string_view::npos)
        << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(UpperCaseTextTest, ChangesOnlyLatinLowerCase) {
  EXPECT_EQ(UpperCaseText("abc xyz-09_AZ"), "ABC XYZ-09_AZ");
  // Code page 866 lower-case Cyrillic must stay as it is.
  EXPECT_EQ(UpperCaseText("a\xA0\xAF\xE0z"), "A\xA0\xAF\xE0Z");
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

TEST(NumberTextTest, IntToStrAndTwoDigits) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(65535), "65535");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(12), "12");
  EXPECT_EQ(TwoDigits(1997), "1997");
}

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
