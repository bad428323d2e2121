// How zadazi.cfg is cut into lines, shared by reading its settings, its code set and checking them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace zadazi {

inline constexpr std::size_t kMaxLine = 255;
inline constexpr unsigned kCp866 = 866;
inline constexpr char kEndOfFile = '\x1A';
// What an editor saving UTF-8 may put first; it would hide the first line's keyword.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view WithoutByteOrderMark(std::string_view bytes);
// Splits the text into lines ending in CR LF, LF or a lone CR, each whole; a Ctrl-Z ends the text.
std::vector<std::string_view> SplitLines(std::string_view bytes);

}  // namespace zadazi
