// Code page 866 <-> UTF-8. The console texts are code page 866 throughout the program; only
// the terminal boundary converts.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "host/code_page.h"

namespace zadazi::host {
namespace {

// Unicode code points of bytes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> kUpperHalf = {
    // 0x80: А to П, Р to Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0: а to п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0: shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: р to я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ NBSP
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// (code point, byte) sorted by code point, for the reverse lookup.
constexpr auto kReverse = [] {
  std::array<std::pair<char32_t, unsigned char>, 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {kUpperHalf[i], static_cast<unsigned char>(0x80 + i)};
  }
  std::sort(table.begin(), table.end());
  return table;
}();

char FromCodePoint(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), cp,
                             [](const auto& entry, char32_t key) { return entry.first < key; });
  if (it != kReverse.end() && it->first == cp) return static_cast<char>(it->second);
  return '?';
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char c : cp866) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, kUpperHalf[byte - 0x80]);
    }
  }
  return out;
}

namespace {

struct Decoded {
  char32_t cp = 0;
  std::size_t taken = 1;
  bool valid = false;
};

// Decodes the character at `i`. Decoding follows the usual "maximal subpart" practice: a lead
// byte with the continuation bytes that could still complete it counts as one malformed
// sequence, so a truncated character is one invalid step and the byte that broke it is decoded
// afresh. Overlong forms, surrogates and values above U+10FFFF are refused by the range of the
// second byte.
Decoded DecodeUtf8(std::string_view utf8, std::size_t i) {
  auto lead = static_cast<unsigned char>(utf8[i]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};  // a continuation byte, or a lead byte that never occurs
  }
  std::size_t taken = 1;
  while (taken < length && i + taken < utf8.size()) {
    auto next = static_cast<unsigned char>(utf8[i + taken]);
    if (next < low || next > high) break;
    cp = (cp << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
    ++taken;
  }
  return {cp, taken, taken == length};
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8(text, i);
    if (!d.valid) return false;
    i += d.taken;
  }
  return true;
}

}  // namespace

std::string Utf8ToCp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = DecodeUtf8(utf8, i);
    out += d.valid ? FromCodePoint(d.cp) : '?';
    i += d.taken;
  }
  return out;
}

Cp866Text UserTextToCp866(std::string_view text, TextCoding coding) {
  // Text in code page 866 is seldom valid UTF-8 by chance: its letters are lead bytes
  // followed by more letters, not by continuation bytes.
  if (coding != TextCoding::utf8 || !IsValidUtf8(text)) return {std::string(text), Recoding::unchanged};
  Cp866Text result{std::string(), Recoding::converted};
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8(text, i);
    const char byte = FromCodePoint(d.cp);
    if (byte == '?' && d.cp != U'?') result.recoding = Recoding::unmappable;
    result.text += byte;
    i += d.taken;
  }
  return result;
}

namespace {

// A path's bytes for a UTF-8 console: its characters as they are, but C1 controls (U+0080 to
// U+009F; U+009B starts a control sequence as ESC [ does) and bytes that are not UTF-8 as \xNN,
// so that a file name can neither steer the terminal nor hide what it is.
std::string EscapedForUtf8(std::string_view path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    const Decoded d = DecodeUtf8(path, i);
    if (d.valid && (d.cp < 0x80 || d.cp > 0x9F)) {
      out += path.substr(i, d.taken);
    } else {
      for (std::size_t k = i; k < i + d.taken; ++k) {
        const auto byte = static_cast<unsigned char>(path[k]);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    }
    i += d.taken;
  }
  return out;
}

// Typographic punctuation that code page 866 lacks, and what a line typed for a TIC file
// carries instead. The no-break spaces are here although code page 866 has one: a 0xFF byte in
// a description is an invisible trap for the programs that read it.
struct LookAlike {
  char32_t cp;
  std::string_view ascii;
};
constexpr LookAlike kLookAlikes[] = {
    {0x00A0, " "},   {0x00AB, "\""},  {0x00BB, "\""},  {0x2007, " "},   {0x2010, "-"},
    {0x2011, "-"},   {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},
    {0x2018, "'"},   {0x2019, "'"},   {0x201A, "'"},   {0x201B, "'"},   {0x201C, "\""},
    {0x201D, "\""},  {0x201E, "\""},  {0x201F, "\""},  {0x2026, "..."}, {0x2039, "'"},
    {0x203A, "'"},   {0x202F, " "},   {0x2212, "-"},
};

const LookAlike* FindLookAlike(char32_t cp) {
  for (const LookAlike& entry : kLookAlikes) {
    if (entry.cp == cp) return &entry;
  }
  return nullptr;
}

}  // namespace

TypedText TypedTextToCp866(std::string_view text, TextCoding coding, std::size_t maxLength) {
  TypedText result;
  if (coding != TextCoding::utf8 || !IsValidUtf8(text)) {
    result.text = text.substr(0, maxLength);
    return result;
  }
  for (std::size_t i = 0; i < text.size() && result.text.size() < maxLength;) {
    const Decoded d = DecodeUtf8(text, i);
    i += d.taken;
    if (const LookAlike* alike = FindLookAlike(d.cp)) {
      result.text += alike->ascii;
      continue;
    }
    const char byte = FromCodePoint(d.cp);
    if (byte == '?' && d.cp != U'?' && result.lacking == 0) {
      result.lacking = d.cp;
      result.lackingAt = result.text.size();
    }
    result.text += byte;
  }
  if (result.text.size() > maxLength) result.text.resize(maxLength);
  return result;
}

namespace {

// Per cent of the letters of Russian text, "а" to "я".
constexpr std::array<double, 32> kRussianLetterFrequency = {
    8.01, 1.59, 4.54, 1.70, 2.98, 8.45, 0.94, 1.65, 7.35, 1.21, 3.49, 4.40, 3.21, 6.70, 10.97, 2.81,
    4.73, 5.47, 6.26, 2.62, 0.26, 0.97, 0.48, 1.44, 0.73, 0.36, 0.04, 1.90, 1.74, 0.32, 0.64, 2.01,
};
constexpr double kRareCyrillicFrequency = 0.5;  // ё, and the letters Russian lacks (є, ї, ў ...)

// The Russian frequency of a Cyrillic letter, or a negative number for any other character.
double CyrillicLetterFrequency(char32_t cp) {
  if (cp >= 0x0410 && cp <= 0x042F) return kRussianLetterFrequency[cp - 0x0410];
  if (cp >= 0x0430 && cp <= 0x044F) return kRussianLetterFrequency[cp - 0x0430];
  if (cp >= 0x0400 && cp <= 0x045F) return kRareCyrillicFrequency;
  return -1;
}

// Latin and Greek letters beyond ASCII, and the signs of ordinary text.
bool IsOtherLetterOrSign(char32_t cp) {
  const bool latin = (cp >= 0x00C0 && cp <= 0x024F && cp != 0x00D7 && cp != 0x00F7);
  const bool greek = cp >= 0x0386 && cp <= 0x03CE;
  constexpr char32_t kSigns[] = {0x00A0, 0x00AB, 0x00B0, 0x00B7, 0x00BB, 0x2013, 0x2014, 0x2018,
                                 0x2019, 0x201C, 0x201D, 0x201E, 0x2026, 0x20AC, 0x2116};
  return latin || greek || std::find(std::begin(kSigns), std::end(kSigns), cp) != std::end(kSigns);
}

}  // namespace

bool PlausibleText(std::string_view utf8) {
  double frequencies = 0;
  int cyrillic = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = DecodeUtf8(utf8, i);
    i += d.taken;
    if (!d.valid) return false;
    if (d.cp < 0x80) continue;
    if (const double frequency = CyrillicLetterFrequency(d.cp); frequency >= 0) {
      frequencies += frequency;
      ++cyrillic;
    } else if (!IsOtherLetterOrSign(d.cp)) {
      return false;
    }
  }
  return cyrillic == 0 || frequencies / cyrillic >= kPlausibleLetterFrequency;
}

std::string CodePointName(char32_t cp) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t rest = cp; rest != 0 || digits.size() < 4; rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xF]);
  return "U+" + digits;
}

std::string ConsoleBytes(std::string_view text, TextCoding coding) {
  constexpr char kPathMarks[] = {kPathStart, kPathEnd, '\0'};
  std::string out;
  out.reserve(text.size() * 2);
  bool inPath = false;
  for (;;) {
    const std::size_t mark = text.find_first_of(kPathMarks);
    const std::string_view piece = text.substr(0, mark);
    if (coding != TextCoding::utf8) {
      out += piece;
    } else {
      out += inPath ? EscapedForUtf8(piece) : Cp866ToUtf8(piece);
    }
    if (mark == std::string_view::npos) return out;
    inPath = text[mark] == kPathStart;
    text.remove_prefix(mark + 1);
  }
}

}  // namespace zadazi::host
