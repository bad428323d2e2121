// The run's frame, which every stage uses: its records (the command, the program's name, the
// limits of paths), the console with its line markers and progress line (console.cpp), the ends
// of a run (run_end.cpp), and the words for a file that cannot be used (file_problems.cpp).
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "host/console.h"
#include "host/file_system.h"
#include "text/text.h"

namespace zadazi {

// Where a description comes from: nowhere given (the prompt asks; no long description), the
// command line's own text, a file (@PATH), or the FILE_ID.DIZ inside the file hatched (@DIZ).
enum class TextFrom { nowhere, commandLine, file, archive };
struct TextSource {
  TextFrom from = TextFrom::nowhere;
  std::string value;  // the text as given, or the file's path
};

// The command: which area, which file, whether it moves, and the options. Made once, from the
// command line; every stage after reads it and none changes it. Path fields are sized for the
// longest path the run accepts; the DOS rules cut names to 8 and 4 before they get here.
struct HatchCommand {
  BoundedText<20> areaTag;    // upper-cased, code page 866
  BoundedText<255> filePath;  // absolute: the file as given, where it is hashed and erased from
  BoundedText<70> fileName;   // the name the file is sent under and the TIC file names
  bool killAfterSend = false;
  TextSource description;      // -d
  TextSource longDescription;  // -l
  BoundedText<70> replaces;    // -r: a file name or DOS wildcard; empty without -r
  bool dryRun = false;         // -n
};

inline constexpr std::string_view kProgramName = "Zadazi";
inline constexpr std::string_view kProgramVersion = ZADAZI_VERSION;
// The longest path a message's subject carries.
inline constexpr std::size_t kMaxPath = 70;
// The longest path of the file to hatch: with -k the messages name its copy in the outbound
// directory, so its own path may be longer than a subject.
inline constexpr std::size_t kMaxSourcePath = decltype(HatchCommand::filePath)::kMax;

// Console line markers; the square bullet is byte 0xFE of code page 866.
inline constexpr std::string_view kStep = " \xFE ";
inline constexpr std::string_view kProblem = " - ";
inline constexpr std::string_view kOutcome = " = ";
inline constexpr std::string_view kQuestion = " ? ";

// The run's console, and where its output stands: a line Print left open for a result, a
// progress line drawn below, what reading standard input left. RunHatch owns one; a test gives
// one that keeps the lines.
struct Console {
  std::string* capture = nullptr;  // when set, console lines are appended here instead
  host::ConsoleState state{};  // opened by RunHatch
  bool lineOpen = false;
  bool progressShown = false;
  host::TransientPlace progressPlace = host::TransientPlace::cursorLine;
  std::string_view step = "RunHatch";  // see BeginStep
  std::string copyTarget{};  // see NameCopyTarget
  std::vector<std::string> leftByUndo{};  // what UndoPublication could not take back
};

// ---- The run's end ---------------------------------------------------------------------------
// What ended a run, each kind with its own exit codes.
enum class EndKind {
  done,             // 0: hatched whole, or the usage screen shown for no arguments
  refused,          // 1: refused before anything of it stays
  failedOperation,  // the failed operation's error number (2, 3, 4, 5, 32, 100, 101, 103, ...)
  signal,           // 128 + the interrupt's number; the process then ends by the interrupt itself
  outOfMemory,      // 203
  unexpectedError,  // 204: an exception that is no want of memory (a fault in the program)
};

inline constexpr int kRefusedCode = 1;
inline constexpr int kSignalCodeBase = 128;
inline constexpr int kUnexpectedErrorCode = 204;  // and 203, kHeapOverflow, below

// How a run ended: its kind, its exit code, and why, in words for the console and the log
// (empty for a run that did what it was asked; a program text, paths in it shown as paths). Made
// once, where the run ends, and thrown by EndRun; only RunHatch catches it, so that every stage
// can be run in-process.
struct RunEnd {
  EndKind kind = EndKind::done;
  int code = 0;
  std::string reason{};
};

[[nodiscard]] RunEnd Refusal(std::string reason);
[[nodiscard]] RunEnd FailedOperation(host::ErrorNumber error, std::string reason);
// An interrupt (a signal's number, or Windows' console event as the signal it stands for).
[[nodiscard]] RunEnd BySignal(int interrupt);

// Ends the run at once, unwinding to RunHatch, which undoes what the run wrote.
[[noreturn]] void EndRun(RunEnd end);
// Ends the run for a failed guarded operation: prints the runtime error line naming the
// operation and path, and exits with the error number.
[[noreturn]] void FailRun(Console& console, host::ErrorNumber error, std::string_view operation, std::string_view path);
// Ends a guarded operation: does nothing on success, FailRun otherwise.
void Guard(Console& console, host::ErrorNumber error, std::string_view operation, std::string_view path);
// Prints " - " and the problem, then " = Exiting.", and ends the run with exit code 1.
[[noreturn]] void Refuse(Console& console, std::string_view problem);
// The same for problems told in several lines, the first of them the reason.
[[noreturn]] void Refuse(Console& console, const std::vector<std::string>& problems);

// ---- What the undo reports ------------------------------------------------------------------
// A " - " line for what the undo of a run could not take back, the operator's to put right.
// Written past the guards: the console may be what failed, and nothing more can be done then.
// `left` names what stays, for the run's last line (see EndFailedRun).
void ReportUndoProblem(Console& console, const std::string& problem, const std::string& left);

// Names where the file is copied to, for the line of a copy that fails.
void NameCopyTarget(Console& console, const std::string& dest);
// Ends a failed copy into the outbound: says why and where to, and ends the run with the error
// number.
[[noreturn]] void CopyFailed(Console& console, const std::string& source, host::ErrorNumber error);

// Before the description is asked for: fails the run as writing there would, when dir (of the
// setting key) takes no new file, or has less room than `needed` bytes in whole blocks for
// `files` files. firstPath is the first file the run would write there.
void CheckWritable(Console& console, const std::string& dir, std::string_view key, std::uint64_t needed, int files,
                   std::string_view operation, const std::string& firstPath);

// The end as it stands once the run is undone: an interrupt that arrived meanwhile is what
// ends the process, so the end becomes its.
[[nodiscard]] RunEnd SettledEnd(RunEnd end) noexcept;
// Ends the console of a failed run, past the guards (the console may be what failed): ends a
// line left open, names the interrupt of an end by a signal, and, once the hatch may have
// written (hatching), says that nothing of it is left or names what the undo could not remove.
void EndFailedRun(Console& console, const RunEnd& end, bool hatching) noexcept;

// Ends the run (to be undone) when an interrupt arrived; the process then ends by it.
void CheckInterrupt();

// ---- Exceptions ----------------------------------------------------------------------------
// The runtime's error number for a heap that cannot give the memory asked for.
inline constexpr host::ErrorNumber kHeapOverflow{203};
// Names the step the run is at, for the runtime error line should an exception stop it; the
// text must last as long as the run (a literal).
void BeginStep(Console& console, std::string_view step);
// Ends a run that an exception (other than a RunEnd) stopped, once the caller undid what it
// wrote, and prints its line naming the step: memory that ran out (std::bad_alloc) as the
// runtime error 203, any other exception as an unexpected error, 204, with its what() where it
// has one. Without the memory for the reason, the end still has its kind and code.
[[nodiscard]] RunEnd EndRunByException(Console& console, const std::exception_ptr& thrown) noexcept;

// Guarded console output. Print leaves the line open for a result that follows.
void Print(Console& console, std::string_view text);
void PrintLine(Console& console, std::string_view text);
// Ends a line that Print left open, so that a problem report starts on a line of its own.
void EndOpenLine(Console& console);
// Forgets a line that Print left open: something else ended it (a terminal's echo of a typed
// line), or a new run begins.
void ForgetOpenLine(Console& console);
// A path for a console line: its bytes are shown as they are, never converted as program text,
// and control bytes show as "?" so that a name cannot break or steer the console.
[[nodiscard]] std::string ShownPath(std::string_view path);
// Quotes a path in double quotes, as console lines show names.
[[nodiscard]] std::string Quoted(std::string_view path);
// Quotes a program text (code page 866, such as an area tag or address) in double quotes.
[[nodiscard]] std::string QuotedText(std::string_view text);

// Why a file could not be opened for reading, in words for a console line: "there is no such
// file", "it is a directory", "there is no permission to read it", and so on.
[[nodiscard]] std::string WhyNotReadable(const std::string& path, host::ErrorNumber openError);
// A failed guarded operation in words, for the line before its runtime error line: what failed,
// why and what to do. Empty for an operation whose own lines say it.
[[nodiscard]] std::string FailureInWords(host::ErrorNumber error, std::string_view operation, std::string_view path);
// Why a copy into the outbound failed, and what to do, in words.
[[nodiscard]] std::string CopyFailureInWords(host::ErrorNumber error);
// Why a file could not be erased, in words for a console line.
[[nodiscard]] std::string WhyNotErased(host::ErrorNumber eraseError);

// ---- Progress of a long step ------------------------------------------------------------------
// On a terminal, a step that has run for more than a second shows how far it is on a line of
// its own, redrawn a few times a second; the next console line erases it first, so the final
// screen holds only the run's own lines. Anything but a terminal sees no byte of it.
struct Progress {
  bool onTerminal = false;
  bool totalKnown = false;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  std::uint64_t startMs = 0;
  std::uint64_t drawnMs = 0;  // 0: not drawn yet
};

// Starts the progress of work on the open file, sized by it.
[[nodiscard]] Progress StartProgress(Console& console, host::File file);
// Counts bytes just done, and redraws when it is time.
void AdvanceProgress(Console& console, Progress& progress, std::uint64_t bytes);
// Erases the progress line, when one is shown.
void EndProgress(Console& console);
// The progress line's text, for example "   37%  196608 of 524288 bytes  2.5 MB/s".
[[nodiscard]] std::string ProgressText(const Progress& progress, std::uint64_t elapsedMs);

}  // namespace zadazi
