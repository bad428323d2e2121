// The platform layer: file system, console, clock and path rules. Everything outside host/
// reaches the operating system only through these operations; each build links exactly one
// implementation (posix/ or windows/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zadazi::host {

// ---- Error numbers --------------------------------------------------------------------------
// Failures are reported as DOS-style error numbers, which also serve as the run's exit code.
using ErrorNumber = int;
inline constexpr ErrorNumber kOk = 0;
inline constexpr ErrorNumber kFileNotFound = 2;
inline constexpr ErrorNumber kPathNotFound = 3;    // the file's directory is missing
inline constexpr ErrorNumber kTooManyOpenFiles = 4;
inline constexpr ErrorNumber kAccessDenied = 5;    // also read-only media, or a directory
inline constexpr ErrorNumber kFileExists = 80;     // an exclusive create or link met a file
inline constexpr ErrorNumber kDiskReadError = 100;
inline constexpr ErrorNumber kDiskWriteError = 101;  // also a short write or a full disk
inline constexpr ErrorNumber kFileNotOpen = 103;

// ---- File system ----------------------------------------------------------------------------
// An open file. The value is the implementation's own handle; -1 means not open.
struct File {
  std::intptr_t handle = -1;
};

struct OpenResult {
  File file;
  ErrorNumber error = kOk;
};

struct ReadResult {
  std::size_t count = 0;  // 0 at the end of the file
  ErrorNumber error = kOk;
};

struct SizeResult {
  std::uint64_t size = 0;
  ErrorNumber error = kOk;
};

// Opens an existing regular file for reading raw bytes; a directory gives kAccessDenied.
OpenResult OpenForReading(const std::string& path);
// Creates a new file for writing; never replaces one (kFileExists when the name is taken).
OpenResult CreateNewFile(const std::string& path);
// Opens an existing file for writing at its end.
OpenResult OpenForAppending(const std::string& path);

ReadResult ReadSome(File file, std::span<char> buffer);
// Tells the system the file will be read once from start to end, so it reads further ahead.
// Only advice: where the system takes none, nothing happens.
void AdviseSequentialReading(File file);
// Writes all bytes; a write that falls short is kDiskWriteError.
ErrorNumber WriteAll(File file, std::string_view bytes);
// Pushes the file's data to stable storage.
ErrorNumber FlushToDisk(File file);
SizeResult FileSize(File file);
ErrorNumber CloseFile(File& file);

// Gives the file at `from` the additional name `to`, failing with kFileExists rather than
// replacing a file of that name. `from` keeps its name; erase it afterwards.
ErrorNumber LinkNoReplace(const std::string& from, const std::string& to);
ErrorNumber EraseFile(const std::string& path);
// Pushes a directory's entries (new names) to stable storage.
ErrorNumber FlushDirectory(const std::string& dir);

// kOk when something of that name exists (of any kind), kFileNotFound when the directory
// exists but the name is free, another number when the directory cannot be searched.
ErrorNumber ProbeName(const std::string& path);
// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Temporary files that the process removes also when it is interrupted (Ctrl-C, a hang-up,
// a kill); a few at a time. Tracking also makes an exceeded file size limit an ordinary
// write error instead of a kill.
void TrackTempFile(const std::string& path);
void UntrackTempFile(const std::string& path);

// The process's current directory, without a final separator unless it is the root.
std::string CurrentDirectory();
// A short text unique to this process, for temporary names.
std::string ProcessTag();

// ---- Program arguments ----------------------------------------------------------------------
// The arguments after the program's own name, as code page 866 texts.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// ---- Console --------------------------------------------------------------------------------
// Console texts are code page 866; the implementation converts them for the terminal in use.
void OpenConsole();
ErrorNumber ConsoleWrite(std::string_view text);
ErrorNumber ConsoleWriteLine(std::string_view text);
// Reads one typed line without its line end, cut to maxLength bytes of code page 866; the
// rest of the line is consumed. At the end of input the line is empty.
struct LineResult {
  std::string line;
  ErrorNumber error = kOk;
};
LineResult ConsoleReadLine(std::size_t maxLength);
// True when a terminal echoes what is typed, line end included; piped input leaves the
// question's line open.
bool ConsoleEchoesInput();

// ---- Clock ----------------------------------------------------------------------------------
struct ClockReading {
  int year = 0, month = 0, day = 0;  // month 1 to 12
  int hour = 0, minute = 0, second = 0;
};
// Local date and time, from one reading of the clock.
ClockReading ReadClock();

// ---- Code page 866 --------------------------------------------------------------------------
// Conversions used by the console; portable so that both directions can be tested anywhere.
std::string Cp866ToUtf8(std::string_view cp866);
// Characters code page 866 lacks, and malformed UTF-8, become "?".
std::string Utf8ToCp866(std::string_view utf8);

// ---- Path rules -----------------------------------------------------------------------------
// The two rule sets are data, so each can be exercised on any host.
enum class PathStyle { posix, dos };

struct PathRules {
  PathStyle style = PathStyle::posix;
  char separator = '/';        // appended to directories
  bool upperCasePaths = false;  // DOS file systems are case-insensitive and shown in capitals
  std::size_t maxBase = 0;      // 0: names are not cut
  std::size_t maxExt = 0;
};

inline constexpr PathRules kPosixRules{PathStyle::posix, '/', false, 0, 0};
inline constexpr PathRules kDosRules{PathStyle::dos, '\\', true, 8, 4};

// The rules of the host this build runs on.
PathRules HostPathRules();

struct PathParts {
  std::string dir;   // through the last separator, empty when there is none
  std::string base;  // up to the first "." after dir, cut under the rules
  std::string ext;   // from that "." to the end, dot included, cut under the rules
};

bool IsSeparator(const PathRules& rules, char c);
PathParts SplitPath(const PathRules& rules, std::string_view path);
// The path as the file system shows it under the rules (upper-cased on DOS).
std::string NormalizeCase(const PathRules& rules, std::string_view path);
bool IsAbsolute(const PathRules& rules, std::string_view path);
// Joins a relative path to the current directory (DOS: "C:\DIR", or "C:\" at the root);
// an absolute path is returned unchanged.
std::string MakeAbsolute(const PathRules& rules, std::string_view path, std::string_view currentDir);
// The directory with its final separator.
std::string WithFinalSeparator(const PathRules& rules, std::string_view dir);

}  // namespace zadazi::host
