// Paths: the DOS and POSIX path rules as data, so that each can be exercised on any host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zadazi::host {

// The process's current directory, without a final separator unless it is the root.
std::string CurrentDirectory();
// The path with each short (8.3) alias of an existing name replaced by the long name it stands
// for (FILES\NODE~SV4.ZIP becomes FILES\NODELIST_2026.ZIP), so that the file is sent under its
// real name; unchanged where names have no aliases, or when it names nothing.
std::string LongPathName(const std::string& path);

// ---- Path rules -----------------------------------------------------------------------------
// The two rule sets are data, so each can be exercised on any host.
enum class PathStyle { posix, dos };

struct PathRules {
  PathStyle style = PathStyle::posix;
  char separator = '/';        // appended to directories
  bool upperCasePaths = false;  // DOS file systems are case-insensitive and shown in capitals
  std::size_t maxBase = 0;      // 0: names are not cut
  std::size_t maxExt = 0;
  bool slashSeparates = false;  // "/" separates too, and is shown and sent as the separator
  // Arguments and paths arrive converted to code page 866, with kLostCharacter for a character
  // that had no exact form there; elsewhere that byte is just a control character.
  bool marksLostCharacters = false;
  // Win32 drops a trailing dot of a directory and the trailing dots and blanks of a path's
  // last name before it looks a name up: "ARC.ZIP." opens ARC.ZIP.
  bool dropsTrailingDots = false;
};

inline constexpr PathRules kPosixRules{PathStyle::posix, '/', false, 0, 0};
inline constexpr PathRules kDosRules{PathStyle::dos, '\\', true, 8, 4};
// DOS rules on a file system with long names: the mailer sends the file under its real name,
// so names are not cut; Windows takes "/" as a separator as well.
inline constexpr PathRules kWindowsRules{PathStyle::dos, '\\', true, 0, 0, true, true, true};

// The rules of the host this build runs on.
PathRules HostPathRules();

// The path of a file as LongPathName gives it where that keeps it usable, else with only the
// file's own name in its long form (that is what the mailer sends and the TIC file names): its
// directories stay as given when their long form would make the full path (taken from
// currentDir) longer than maxLength, or bring a blank or comma, which a file-attach subject
// cannot hold.
std::string LongNameOfFile(const PathRules& rules, const std::string& path, std::string_view currentDir,
                           std::size_t maxLength);

struct PathParts {
  std::string dir;   // through the last separator, empty when there is none
  std::string base;  // up to the first "." after dir, cut under the rules
  std::string ext;   // from that "." to the end, dot included, cut under the rules
};

bool IsSeparator(const PathRules& rules, char c);
PathParts SplitPath(const PathRules& rules, std::string_view path);
// The path as the file system shows it under the rules (upper-cased on DOS, "/" as "\\" on
// Windows).
std::string NormalizeCase(const PathRules& rules, std::string_view path);
// The path as Win32 looks it up where the rules say so: "ARC.ZIP." and "ARC.ZIP. ." open
// ARC.ZIP, so that is the name to send. Not idempotent ("A..\" becomes "A.\"): once per path.
std::string WithoutIgnoredDots(const PathRules& rules, std::string_view path);
bool IsAbsolute(const PathRules& rules, std::string_view path);
// A Win32 device or literal path (\\?\, \\.\ or \??\ in front): no mailer or uplink can use one.
bool HasDevicePrefix(const PathRules& rules, std::string_view path);
// A path relative to the current directory of a drive ("D:NETMAIL"), which only a shell knows.
bool IsDriveRelative(const PathRules& rules, std::string_view path);
// A name Windows takes for a device wherever it stands (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, in any case, with any extension, blanks before the dot ignored): "NUL.ZIP" opens the
// null device, never a file. False under rules without such names.
bool IsDeviceName(const PathRules& rules, std::string_view name);
// Joins a relative path to the current directory (DOS: "C:\DIR", or "C:\" at the root);
// an absolute path is returned unchanged. Under the DOS rules "." and ".." names and doubled
// separators are then resolved as Win32 resolves them ("C:\FIDO\FILES\..\\X" is "C:\FIDO\X"); a
// POSIX path keeps them, since ".." after a symbolic link leads elsewhere than its text says.
std::string MakeAbsolute(const PathRules& rules, std::string_view path, std::string_view currentDir);
// The directory with its final separator.
std::string WithFinalSeparator(const PathRules& rules, std::string_view dir);

}  // namespace zadazi::host
