// Text utilities shared by every module; they keep no state.
#include "text/text.h"

#include <algorithm>
#include <cstdint>

namespace zadazi {

std::string UpperCaseText(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

Utf8Character DecodeUtf8(std::string_view s, std::size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // below: overlong
    if (lead == 0xED) high = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // below: overlong
    if (lead == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
  } else {
    return {0, 1, false};  // a continuation byte, or a lead byte that never occurs
  }
  std::size_t taken = 1;
  while (taken < length && at + taken < s.size()) {
    const auto next = static_cast<unsigned char>(s[at + taken]);
    if (next < low || next > high) break;
    codePoint = (codePoint << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
    ++taken;
  }
  return {codePoint, taken, taken == length};
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Character c = DecodeUtf8(s, i);
    if (!c.valid) return false;
    i += c.taken;
  }
  return true;
}

namespace {

// True when s holds bytes beyond ASCII in the form of UTF-8 throughout. Code page 866 text
// seldom is: its letters are followed by letters, not by continuation bytes.
bool LooksLikeUtf8(std::string_view s) {
  return IsValidUtf8(s) && std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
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

std::string IntToStr(std::int32_t v) { return std::to_string(v); }

// Appended in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string TwoDigits(int v) {
  std::string digits = std::to_string(v);
  if (v >= 0 && v < 10) digits.insert(digits.begin(), '0');
  return digits;
}

std::string_view MonthAbbreviation(int month) {
  constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
}

namespace {

// Consumes a decimal number of 0 to 65535 at s[i] into value; false when there is none or it
// is larger.
bool TakeNumber(std::string_view s, std::size_t& i, std::uint16_t& value) {
  const std::size_t start = i;
  std::uint32_t number = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    number = number * 10 + static_cast<std::uint32_t>(s[i] - '0');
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
  if (TakeChar(s, i, '.') && !TakeNumber(s, i, address.point)) return std::nullopt;
  if (i != s.size()) return std::nullopt;
  return address;
}

}  // namespace zadazi
