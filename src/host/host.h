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
// True when `to` names the file at `from` by its file id alone. Only for a name that
// HardLinkNoReplace has just given it, which shows that both lie on one volume: two drive
// letters of one volume may report two volume serials for it.
bool LinkedFile(const std::string& from, const std::string& to);

// The process's current directory, without a final separator unless it is the root.
std::string CurrentDirectory();
// The path with each short (8.3) alias of an existing name replaced by the long name it stands
// for (FILES\NODE~SV4.ZIP becomes FILES\NODELIST_2026.ZIP), so that the file is sent under its
// real name; unchanged where names have no aliases, or when it names nothing.
std::string LongPathName(const std::string& path);

// ---- Files published whole ------------------------------------------------------------------
// Taken from DOS: the two names are on different drives (here: file systems, or a file system
// without hard links).
inline constexpr ErrorNumber kNotSameDevice = 17;

// A new file in a directory that no other program can see or take until it is published. On
// Linux it has no name at all (a killed run leaves nothing); elsewhere it has a hidden,
// unpredictable temporary name that DiscardUnnamedFile removes. On POSIX that name carries the
// process id (.zadazi-PID-RANDOM.tmp), so that a later run can remove it.
struct UnnamedFile {
  File file;
  std::string dir;
  std::string tempPath;  // empty when the file has no name
  // Which file it is (as in FileIdentity), known from its creation: publishing it then takes no
  // call but the link and the check that the name holds it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct UnnamedResult {
  UnnamedFile unnamed;
  ErrorNumber error = kOk;
};

// dir ends in a separator.
UnnamedResult CreateUnnamedFile(const std::string& dir);
// Gives the written file its final name in its directory, never replacing a file there
// (kFileExists when the name is taken); ConfirmPublished then checks the name.
// Where the file system can neither link nor rename without replacing, the name is first taken
// by an exclusive create and the file renamed over it: for an instant the name shows an empty
// file. Taken names may be tried one after another with the same file.
// The file stays open; the temporary name, if any, is gone after success.
ErrorNumber PublishFile(UnnamedFile& unnamed, const std::string& finalPath);
// After PublishFile: checks that the name holds this very file and closes it; a name that
// cannot be checked, or a close that fails, takes the name back. Apart from PublishFile, so
// that a run can give all its names one right after the other and check them afterwards.
ErrorNumber ConfirmPublished(UnnamedFile& unnamed, const std::string& finalPath);
// Closes the file if open and removes its temporary name, if any. Safe to call again.
void DiscardUnnamedFile(UnnamedFile& unnamed);
// A run killed outright leaves its temporary names behind: removes those among the names of
// dir whose process has ended. Best effort; Windows names carry no process.
void RemoveTempFilesOfEndedRuns(const std::string& dir, const std::vector<std::string>& names);

// A second name for an existing file, never replacing: kFileExists when `to` is taken,
// kNotSameDevice when the two cannot share the file (other file system, no hard links).
ErrorNumber HardLinkNoReplace(const std::string& from, const std::string& to);

// ---- File identity --------------------------------------------------------------------------
// What tells whether a file is still the same one with the same bytes.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;  // since the epoch
  std::uint32_t mode = 0;                // permission bits
  bool isSymbolicLink = false;
};

struct IdentityResult {
  FileIdentity identity;
  ErrorNumber error = kOk;
};

IdentityResult IdentityOfFile(File file);
// The file an open of the name reaches; isSymbolicLink tells whether the name is a link.
IdentityResult IdentityOfPath(const std::string& path);
// Gives the file the permission bits and modification time of `like`.
ErrorNumber CopyModeAndTime(File file, const FileIdentity& like);
// True when both describe one file (device and inode), whatever its size or time.
inline bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}
// True when both describe one file with the same size and modification time: its bytes were
// not changed in between, as far as the file system tells.
inline bool UnchangedFile(const FileIdentity& a, const FileIdentity& b) {
  return SameFileIdentity(a, b) && a.size == b.size && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Whether HardLinkNoReplace may give the file a name in dir: both on one file system. Only a
// forecast: a file system without hard links still refuses at the link.
bool MayHardLink(const FileIdentity& file, const std::string& dir);

// ---- Directory listing ----------------------------------------------------------------------
struct NamesResult {
  std::vector<std::string> names;  // without "." and ".."
  ErrorNumber error = kOk;
};

// The names in a directory, read in one pass.
NamesResult ListNames(const std::string& dir);

// ---- Copying --------------------------------------------------------------------------------
// Copies up to `count` bytes from the current position of `from` to that of `to` inside the
// operating system, where it can; 0 at the end of `from`. kNotSameDevice when this pair of
// files cannot be copied that way (then read and write).
ReadResult CopyFileRange(File from, File to, std::size_t count);

// Tests only: makes HardLinkNoReplace act as between two file systems, so that the copy can be
// tested on one.
void RefuseHardLinksForTesting(bool refuse);
// Tests only: makes CreateUnnamedFile use hidden temporary names, as where the file system has
// no unnamed files.
void UseTempNamesForTesting(bool use);

// ---- Interrupts ------------------------------------------------------------------------------
// Ctrl-C, a hang-up, a termination request, a CPU time limit: the handlers only record the
// interrupt, so that the run can undo what it wrote and then end the conventional way. A
// broken pipe on the console is then a failed write, and a file size limit a write error.
void WatchInterrupts();
// 0 when none arrived, otherwise the interrupt's number (POSIX: the signal number).
int PendingInterrupt();
// Ends the process the conventional way for that interrupt (POSIX: by the signal itself).
[[noreturn]] void EndByInterrupt(int interrupt);

// ---- Program arguments ----------------------------------------------------------------------
// The arguments after the program's own name, as code page 866 texts.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// A host text taken into code page 866 (an argument, the current directory) holds this byte
// where it had a character that code page 866 lacks: such a text names no file exactly.
inline constexpr char kLostCharacter = '\x1A';

// ---- Console --------------------------------------------------------------------------------
// Console texts are code page 866; the implementation converts them for the terminal in use.
void OpenConsole();
ErrorNumber ConsoleWrite(std::string_view text);
ErrorNumber ConsoleWriteLine(std::string_view text);
// A description line longer than this, or standard input without a line end within it, is
// refused: nothing is kept of it.
inline constexpr std::size_t kMaxInputLine = 64 * 1024;
struct LineResult {
  std::string line;          // code page 866, cut to maxLength bytes
  ErrorNumber error = kOk;
  bool overLong = false;     // no line end within kMaxInputLine bytes
  char32_t lacking = 0;      // a kept character code page 866 lacks (see TypedTextToCp866), or 0
  std::size_t lackingAt = 0;
  bool atTerminal = false;   // typed at a terminal, where the line can be asked for again
};
// Reads one line without its line end, as TypedTextToCp866 takes it; the rest of the line is
// consumed, and standard input is left at the start of the next line where it can be (a file;
// a pipe after a CR alone loses the byte that followed). At the end of input the line is empty.
// `prompt` is on the screen already: a terminal that edits the line draws it again with the
// line. Editing there keeps the line to maxLength bytes; after a line with a lacking character
// the next read there starts with that line.
LineResult ConsoleReadLine(std::size_t maxLength, std::string_view prompt);
// True when a terminal echoed the line just read, line end included, onto the output; piped
// input, output redirected away from the terminal, and a line ended by Ctrl-D at a POSIX
// terminal leave the question's line open.
bool ConsoleEchoesInput();

// ---- Terminal --------------------------------------------------------------------------------
// True when standard output is a terminal that is not a dumb one, where a transient line may
// be drawn and erased; anything else gets only the run's own lines.
bool ConsoleIsTerminal();
// Where a transient line goes: over the cursor's (empty) line, or on the line below a line
// that is still open, the cursor staying at the end of that line's text.
enum class TransientPlace { cursorLine, belowCursor };
// Draws a one-line ASCII text in place of the last one drawn there; an empty text erases it.
// Only for a terminal; the text is cut to the terminal's width.
ErrorNumber ConsoleDrawTransient(std::string_view text, TransientPlace place);

// ---- Clock ----------------------------------------------------------------------------------
struct ClockReading {
  int year = 0, month = 0, day = 0;  // month 1 to 12
  int hour = 0, minute = 0, second = 0;
  std::int64_t unixTime = 0;  // the same moment in seconds since 1970-01-01 00:00 UTC
};
// Local date and time, and the same moment as Unix time, from one reading of the clock.
ClockReading ReadClock();
// A clock that only goes forward, in milliseconds from an arbitrary start: for durations.
std::uint64_t MonotonicMilliseconds();

// ---- Code page 866 --------------------------------------------------------------------------
// Conversions used by the console; portable so that both directions can be tested anywhere.
std::string Cp866ToUtf8(std::string_view cp866);
// Characters code page 866 lacks, and malformed UTF-8, become "?".
std::string Utf8ToCp866(std::string_view utf8);

// ---- Code sets of texts and paths -----------------------------------------------------------
// Program texts are code page 866; what the user writes follows the console's code set; paths
// are bytes and are never converted.
enum class TextCoding { cp866, utf8 };

// The code set of the console (and of the user's files) for this run.
TextCoding ConsoleTextCoding();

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

// ---- The user's files and names ---------------------------------------------------------------
// What a name leads to (through symbolic links), to tell the user why it cannot be used.
enum class PathKind {
  missing,           // the directory is there, the name is free
  missingDirectory,  // a directory on the way is missing, or is a file
  inaccessible,      // a directory on the way cannot be searched
  regularFile,
  directory,
  other,  // a device, a pipe or a socket
};
PathKind KindOfPath(const std::string& path);

// True when the path reaches its file through a name that means another file in each process
// (POSIX: /dev/stdin, /dev/fd/N, /proc/self, /proc/PID), directly or through symbolic links: a
// mailer that opens the path later gets its own file, or none.
bool LeadsThroughProcessNames(const std::string& path);

// Opens a file for writing at its end, creating it when missing. Each write lands at the end
// as one piece, never mixed with another process's writes to the same file.
OpenResult OpenOrCreateForAppending(const std::string& path);

// The number of this process, as other programs and logs show it.
unsigned long ProcessId();

// True where zadazi.cfg tells its code set by its own bytes, and its directories are code page
// 866 text like its other values (Windows: the console is code page 866, whatever the editor
// saved); false where it follows the console's code set (POSIX: the locale) and paths are bytes.
bool ConfigTellsItsCoding();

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
// Joins a relative path to the current directory (DOS: "C:\DIR", or "C:\" at the root);
// an absolute path is returned unchanged.
std::string MakeAbsolute(const PathRules& rules, std::string_view path, std::string_view currentDir);
// The directory with its final separator.
std::string WithFinalSeparator(const PathRules& rules, std::string_view dir);

}  // namespace zadazi::host
