// Text utilities shared by every module; they keep no state.
#include "text/text.h"

#include <cstdint>

namespace zadazi {

// Works on single bytes and keeps no state; letters change case only in ASCII. The two parsers
// walk an index through the text with small helpers: StrToInt asks DigitValue for each digit and
// leaves through Fail, while ParseFidoAddress chains TakeNumber and TakeChar, which move the index
// past what they accept. A failed StrToInt still writes its output, whereas ParseFidoAddress
// returns nothing.
std::string UpperCaseText(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

namespace {

// True when s holds bytes beyond ASCII in the form of UTF-8 throughout. Code page 866 text
// seldom is: its letters are followed by letters, not by continuation bytes.
bool LooksLikeUtf8(std::string_view s) {
  bool beyondAscii = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                                              : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    beyondAscii = beyondAscii || length > 1;
    i += length;
  }
  return beyondAscii;
}

}  // namespace

std::string UpperCaseCp866(std::string_view s) {
  std::string result = UpperCaseText(s);
  // UTF-8 taken as it is (no UTF-8 locale) would be changed into other characters.
  if (LooksLikeUtf8(s)) return result;
  for (char& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xA0 && byte <= 0xAF) {
      c = static_cast<char>(byte - 0x20);  // а to п
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      c = static_cast<char>(byte - 0x50);  // р to я
    } else if (byte >= 0xF1 && byte <= 0xF7 && byte % 2 == 1) {
      c = static_cast<char>(byte - 1);  // ё, є, ї, ў
    }
  }
  return result;
}

bool IsControlByte(char c) {
  // Where char is signed, 0xE4 would be negative without the cast, compare below 0x20 and count as
  // a control byte.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool HasControlBytes(std::string_view s) {
  for (char c : s) {
    if (IsControlByte(c)) return true;
  }
  return false;
}

std::string BlankControlBytes(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    if (IsControlByte(c)) c = ' ';
  }
  return result;
}

std::string ExtractWord(int n, std::string_view s, std::string_view delims) {
  auto isDelim = [&](char c) { return delims.find(c) != std::string_view::npos; };
  std::string word;
  int count = 0;
  std::size_t i = 0;
  // Each round skips delimiters, counts the word it meets and walks over it, until word n is read
  // or s ends. With n 0 the loop never starts and the result is empty.
  while (i < s.size() && count != n) {
    while (i < s.size() && isDelim(s[i])) ++i;
    if (i < s.size()) ++count;
    while (i < s.size() && !isDelim(s[i])) {
      if (count == n) word += s[i];
      ++i;
    }
  }
  return word;
}

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  return v < base ? v : -1;
}

// Fails with the 1-based position of the offending byte.
bool Fail(std::size_t position, std::uint16_t& value) {
  value = static_cast<std::uint16_t>(position + 1);
  return false;
}

}  // namespace

bool StrToInt(std::string_view s, std::uint16_t& value) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  // Blanks, a sign or "$" alone fail just past the end: for "$" i is 1, so value becomes 2.
  if (i >= s.size()) return Fail(i, value);
  std::uint64_t number = 0;
  for (; i < s.size(); ++i) {
    const int digit = DigitValue(s[i], base);
    if (digit < 0) return Fail(i, value);
    number = number * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Checked after each digit, so number is at most 0xFFFFFFFF before the next one and can't wrap
    // its 64 bits.
    if (number > 0xFFFFFFFFu) return Fail(i, value);
  }
  const auto low32 = static_cast<std::uint32_t>(number);
  // The negation wraps modulo 2^32 before the cut to 16 bits: "-1" gives 65535 and "65536" gives
  // 0.
  value = static_cast<std::uint16_t>(negative ? 0u - low32 : low32);
  return true;
}

std::string IntToStr(std::int32_t v) { return std::to_string(v); }

// Appended in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string TwoDigits(int v) {
  std::string digits = std::to_string(v);
  if (v >= 0 && v < 10) digits.insert(digits.begin(), '0');
  return digits;
}

namespace {

// Consumes a decimal number of 0 to 65535 at s[i] into value; false when there is none or it
// is larger.
bool TakeNumber(std::string_view s, std::size_t& i, std::uint16_t& value) {
  const std::size_t start = i;
  std::uint32_t number = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    number = number * 10 + static_cast<std::uint32_t>(s[i] - '0');
    // Leaves value unwritten and keeps number far below the 32-bit limit, however many digits
    // follow.
    if (number > 65535) return false;
    ++i;
  }
  value = static_cast<std::uint16_t>(number);
  return i > start;
}

bool TakeChar(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

std::optional<FidoAddress> ParseFidoAddress(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  FidoAddress address;
  std::size_t i = 0;
  if (!TakeNumber(s, i, address.zone) || !TakeChar(s, i, ':') || !TakeNumber(s, i, address.net) ||
      !TakeChar(s, i, '/') || !TakeNumber(s, i, address.node)) {
    return std::nullopt;
  }
  // Without a dot the point keeps its 0; a dot needs a number after it, so "2:5/1." is refused.
  if (TakeChar(s, i, '.') && !TakeNumber(s, i, address.point)) return std::nullopt;
  if (i != s.size()) return std::nullopt;
  return address;
}

}  // namespace zadazi
