// Text utilities: bounded texts, upper-casing, word extraction and number conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zadazi {

// A single-byte text with a fixed maximum length. Storing a longer value keeps its first
// Max bytes and remembers that it was cut, so callers that must not lose anything can ask.
template <std::size_t Max>
class BoundedText {
  static_assert(Max >= 1 && Max <= 255, "bounded texts hold 1 to 255 bytes");

 public:
  static constexpr std::size_t kMax = Max;

  BoundedText() = default;
  BoundedText(std::string_view value) { Assign(value); }  // NOLINT: cutting conversion is the point
  BoundedText& operator=(std::string_view value) {
    Assign(value);
    return *this;
  }

  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // True when the last value stored was longer than Max and lost its tail.
  bool wasCut() const { return wasCut_; }

  friend bool operator==(const BoundedText& a, const BoundedText& b) { return a.text_ == b.text_; }
  friend bool operator==(const BoundedText& a, std::string_view b) { return a.text_ == b; }

 private:
  void Assign(std::string_view value) {
    wasCut_ = value.size() > Max;
    text_.assign(value.substr(0, Max));
  }

  std::string text_;
  bool wasCut_ = false;
};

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

// The n-th word of s (from 1), words being maximal runs of bytes not in delims; empty when
// s has fewer words.
std::string ExtractWord(int n, std::string_view s, std::string_view delims);

// Parses s (trailing blanks removed; leading blanks, a sign and "$" for hexadecimal allowed)
// and stores its low 16 bits in value. On failure stores the 1-based position of the first
// byte that does not fit, and returns false. Callers that ignore the result still get a value.
bool StrToInt(std::string_view s, std::uint16_t& value);

// v in decimal, with a "-" when negative and no padding.
std::string IntToStr(std::int32_t v);

// v as at least two decimal digits ("7" becomes "07").
std::string TwoDigits(int v);

// A FidoNet address as its numbers; an address without a point has point 0.
struct FidoAddress {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// The address in s when s is zone:net/node or zone:net/node.point, each number decimal from 0
// to 65535, with blanks allowed before and after the whole address; nothing otherwise.
std::optional<FidoAddress> ParseFidoAddress(std::string_view s);

}  // namespace zadazi
