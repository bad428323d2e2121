// Text utilities: bounded texts, UTF-8 decoding, upper-casing, control bytes, numbers and
// FidoNet addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zadazi {

// A single-byte text with a fixed maximum length, for the fixed-width fields of records. A value
// is stored whole: one longer than Max is refused (std::length_error), since what is too long is
// to be refused as too long where it is read, not used or shown cut. CutToFit is the only way to
// cut, and wasCut() then says whether it did.
template <std::size_t Max>
class BoundedText {
  static_assert(Max >= 1 && Max <= 255, "bounded texts hold 1 to 255 bytes");

 public:
  static constexpr std::size_t kMax = Max;

  BoundedText() = default;
  BoundedText(std::string_view value) : text_(Whole(value)) {}  // NOLINT: a whole value converts
  BoundedText& operator=(std::string_view value) {
    text_.assign(Whole(value));
    wasCut_ = false;
    return *this;
  }
  // The first Max bytes of value.
  static BoundedText CutToFit(std::string_view value) {
    BoundedText text;
    text.text_.assign(value.substr(0, Max));
    text.wasCut_ = value.size() > Max;
    return text;
  }

  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // True when the value came from CutToFit and lost its tail there.
  bool wasCut() const { return wasCut_; }

  friend bool operator==(const BoundedText& a, const BoundedText& b) { return a.text_ == b.text_; }
  friend bool operator==(const BoundedText& a, std::string_view b) { return a.text_ == b; }

 private:
  static std::string_view Whole(std::string_view value) {
    if (value.size() > Max) throw std::length_error("a text too long for its field");
    return value;
  }

  std::string text_;
  bool wasCut_ = false;
};

// One step of decoding UTF-8: a character, or a malformed sequence of `taken` bytes.
struct Utf8Character {
  char32_t codePoint = 0;
  std::size_t taken = 1;
  bool valid = false;
};
// Decodes the character at s[at] (at < s.size()). Strict: overlong forms, surrogates and values
// above U+10FFFF are malformed. A lead byte with the continuation bytes that could still complete
// it counts as one malformed sequence ("maximal subpart"), so that a truncated character is one
// invalid step and the byte that broke it is decoded afresh.
Utf8Character DecodeUtf8(std::string_view s, std::size_t at);
// True when all of s decodes as UTF-8 (ASCII included).
bool IsValidUtf8(std::string_view s);

// Replaces "a" to "z" by "A" to "Z"; every other byte, code page 866 letters included, stays.
std::string UpperCaseText(std::string_view s);
// UpperCaseText, and the small Cyrillic letters of code page 866 too ("а" to "я", "ё", "є", "ї",
// "ў"): for code page 866 texts given in any case, area tags and DOS paths. A text in the form of
// UTF-8 beyond ASCII is no code page 866 text: only its Latin letters are upper-cased.
std::string UpperCaseCp866(std::string_view s);

// Bytes below 0x20 and 0x7F: line ends, tabs, escapes and the like, which would break a line
// of a TIC file, a message or the console.
bool IsControlByte(char c);
bool HasControlBytes(std::string_view s);
// s with each control byte replaced by a blank.
std::string BlankControlBytes(std::string_view s);

// v in decimal, with a "-" when negative and no padding.
std::string IntToStr(std::int32_t v);

// v as at least two decimal digits ("7" becomes "07").
std::string TwoDigits(int v);

// "Jan" to "Dec" for months 1 to 12, the English abbreviation dates in FidoNet texts use; "???"
// for any other number.
std::string_view MonthAbbreviation(int month);

// A FidoNet address as its numbers; an address without a point has point 0.
struct FidoAddress {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// The address in s when s is zone:net/node or zone:net/node.point, each number decimal from 0
// to 65535, with blanks allowed before and after the whole address; nothing otherwise.
std::optional<FidoAddress> ParseFidoAddress(std::string_view s);

}  // namespace zadazi
