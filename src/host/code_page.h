// Texts and code pages: the program's texts are code page 866; what the user writes and the
// program arguments come in the host's code set.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zadazi::host {

// The arguments after the program's own name, as code page 866 texts.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// A host text taken into code page 866 (an argument, the current directory) holds this byte
// where it had a character that code page 866 lacks: such a text names no file exactly.
inline constexpr char kLostCharacter = '\x1A';

// ---- Code page 866 --------------------------------------------------------------------------
// Conversions used by the console; portable so that both directions can be tested anywhere.
std::string Cp866ToUtf8(std::string_view cp866);
// Characters code page 866 lacks, and malformed UTF-8, become "?".
std::string Utf8ToCp866(std::string_view utf8);
// Appends the character's UTF-8 bytes.
void AppendUtf8(std::string& out, char32_t cp);

// ---- Code sets of texts and paths -----------------------------------------------------------
// Program texts are code page 866; what the user writes follows the console's code set; paths
// are bytes and are never converted.
enum class TextCoding { cp866, utf8 };

enum class Recoding {
  unchanged,   // not UTF-8, or no UTF-8 console: taken as code page 866 as it is
  converted,   // valid UTF-8, every character found in code page 866
  unmappable,  // valid UTF-8 with characters code page 866 lacks; they became "?"
};
struct Cp866Text {
  std::string text;
  Recoding recoding = Recoding::unchanged;
};
// A text the user wrote (a setting, an argument), as code page 866.
Cp866Text UserTextToCp866(std::string_view text, TextCoding coding);

// A line the user typed or piped in (the description), as code page 866 and cut to maxLength
// bytes. On a UTF-8 console a line that is valid UTF-8 is converted, typographic punctuation
// code page 866 lacks (dashes, curly quotes, guillemets, the ellipsis, no-break spaces) becoming
// its ASCII look-alike; any other line is taken as it is.
struct TypedText {
  std::string text;
  char32_t lacking = 0;       // the first kept character code page 866 lacks ("?" in text), or 0
  std::size_t lackingAt = 0;  // its place in text
};
TypedText TypedTextToCp866(std::string_view text, TextCoding coding, std::size_t maxLength);
// "U+00E9": a character named so that any console can show the name.
std::string CodePointName(char32_t cp);

// Console texts may hold paths between these two bytes: the console shows a path's bytes as
// they are instead of converting them. No other console text holds control bytes.
inline constexpr char kPathStart = '\x0E';
inline constexpr char kPathEnd = '\x0F';
// The bytes a console of that code set shows for a console text, path marks removed. On a
// UTF-8 console a path's C1 controls and bytes that are not UTF-8 show as \xNN.
std::string ConsoleBytes(std::string_view text, TextCoding coding);

// ---- Text that does not tell its code page ---------------------------------------------------
// The host's ANSI code page, in which older Windows editors save text (1251 on a Russian
// Windows); 0 where there is none (POSIX).
unsigned AnsiCodePage();
// Text in that code page as UTF-8; none where the host cannot convert from it, or for bytes the
// code page does not define.
std::optional<std::string> CodePageToUtf8(unsigned codePage, std::string_view text);
// Whether UTF-8 text reads as something a user wrote: beyond ASCII only letters and the signs of
// ordinary text (no box drawing, no controls), and its Cyrillic letters about as frequent as in
// Russian text: their mean frequency there at least kPlausibleLetterFrequency percent, where
// letters drawn at random give 3 and Russian text about 5.5. Text read in the wrong one of code
// pages 866 and 1251 gives box drawing, symbols, or rare letters.
inline constexpr double kPlausibleLetterFrequency = 3.5;
bool PlausibleText(std::string_view utf8);

// True where zadazi.cfg tells its code set by its own bytes, and its directories are code page
// 866 text like its other values (Windows: the console is code page 866, whatever the editor
// saved); false where it follows the console's code set (POSIX: the locale) and paths are bytes.
bool ConfigTellsItsCoding();

}  // namespace zadazi::host
