// The run frame: console conventions and the ends of a run.
#include "frame/frame.h"
#include "host/clock.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/file_system.h"
#include "host/interrupts.h"

#include <utility>
#include <vector>

namespace zadazi {

namespace {

// The console's own output, or the string that keeps the lines.
host::ErrorNumber Write(Console& console, std::string_view text, bool lineEnd) {
  // With a capture set, nothing reaches the host's console and the result is kOk, so a run that
  // keeps its lines never ends through a console error.
  if (console.capture != nullptr) {
    // As a console of code page 866 shows it.
    console.capture->append(host::ConsoleBytes(text, host::TextCoding::cp866));
    if (lineEnd) console.capture->append("\n");
    return host::kOk;
  }
  // The error goes back to the caller, and neither interrupts nor lineOpen are looked at here.
  // Print and PrintLine add those checks; the code that ends or undoes a run calls Write directly,
  // so that a failing console cannot throw a second end.
  return lineEnd ? host::ConsoleWriteLine(console.state, text) : host::ConsoleWrite(console.state, text);
}

// The first problem stays, as later ones are often only its consequences. ForgetProblems makes
// room for a new one.
void NoteProblem(Console& console, std::string_view text) {
  if (console.firstProblem.empty()) console.firstProblem = text;
}

constexpr std::uint64_t kProgressDelayMs = 1000;
// At 250 ms between drawings, the line is redrawn at most four times a second, however small the
// pieces that AdvanceProgress counts.
constexpr std::uint64_t kProgressRedrawMs = 250;

}  // namespace

// The end travels as an exception, so a catch (...) between a stage and the run's top would
// swallow it.
void EndRun(int code) { throw RunEnd{code}; }

namespace {

[[noreturn]] void EndByRuntimeError(Console& console, host::ErrorNumber error, std::string_view operation,
                                    std::string_view path, const std::string& words) {
  EndProgress(console);
  // With a line open this goes through PrintLine, so an interrupt or a console error found there
  // ends the run with its own code instead of this one.
  EndOpenLine(console);
  const std::string number = std::to_string(error);
  // Pads to three digits: 5 becomes "005", 32 becomes "032", and 103 stays. The size is compared
  // first because the unsigned subtraction would wrap for a longer number.
  const std::string digits = std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
  const std::string line = "Runtime error " + digits + " at " + std::string(operation) + " " + ShownPath(path) + ".";
  // The words come first; the log keeps the runtime error line, which names the operation.
  NoteProblem(console, line);
  // The console may be what failed; the exit code still tells.
  if (!words.empty()) Write(console, std::string(kProblem) + words, true);
  Write(console, line, true);
  EndRun(error);
}

}  // namespace

void FailRun(Console& console, host::ErrorNumber error, std::string_view operation, std::string_view path) {
  EndByRuntimeError(console, error, operation, path, FailureInWords(error, operation, path));
}

void Guard(Console& console, host::ErrorNumber error, std::string_view operation, std::string_view path) {
  if (error != host::kOk) FailRun(console, error, operation, path);
}

void Refuse(Console& console, std::string_view problem) {
  EndOpenLine(console);
  // PrintLine knows the marker and notes the text behind it as the first problem, so nothing is
  // noted here.
  PrintLine(console, std::string(kProblem) + std::string(problem));
  PrintLine(console, std::string(kOutcome) + "Exiting.");
  EndRun(1);
}

// Uses Write and not PrintLine, which would throw on a pending interrupt or a failed console and
// so cut the undo short. What PrintLine does besides, noting the problem and clearing lineOpen, is
// therefore done by hand.
void ReportUndoProblem(Console& console, const std::string& problem, const std::string& left) {
  if (console.lineOpen) Write(console, "", true);
  console.lineOpen = false;
  NoteProblem(console, problem);
  // Recorded before the line is written, so that EndFailedRun can name it even when this line does
  // not get out.
  console.leftByUndo.push_back(left);
  Write(console, std::string(kProblem) + problem, true);
}

void NameCopyTarget(Console& console, const std::string& dest) { console.copyTarget = dest; }

void CopyFailed(Console& console, const std::string& source, host::ErrorNumber error) {
  EndOpenLine(console);
  // The target is left out when NameCopyTarget has not been called yet.
  const std::string target = console.copyTarget.empty() ? "" : " to " + Quoted(console.copyTarget);
  PrintLine(console,
            std::string(kProblem) + "Error copying " + Quoted(source) + target + ": " + CopyFailureInWords(error));
  PrintLine(console, std::string(kOutcome) + "Exiting.");
  EndRun(error);
}

void CheckWritable(Console& console, const std::string& dir, std::string_view key, std::uint64_t needed, int files,
                   std::string_view operation, const std::string& firstPath) {
  // Asked without creating anything, so that nothing can be left behind.
  const host::ErrorNumber allowed = host::MayCreateFilesIn(dir);
  if (allowed != host::kOk) FailRun(console, allowed, operation, firstPath);
  const host::SpaceResult space = host::FreeSpace(dir);
  // Free space that cannot be found out is no reason to refuse; the writing itself will then show
  // whether there is room.
  if (!space.known) return;
  const std::uint64_t block = space.blockSize;
  // The sum is rounded up to whole blocks once, but each file can end in a partly used block of
  // its own, which the extra block per file covers. With 5000 bytes, blocks of 4096 and 2 files:
  // 8192 + 8192 = 16384.
  const std::uint64_t wanted = (needed + block - 1) / block * block + static_cast<std::uint64_t>(files) * block;
  if (space.freeBytes >= wanted) return;
  EndByRuntimeError(console, host::kDiskWriteError, operation, firstPath,
                    "The " + std::string(key) + " directory " + Quoted(dir) + " has room for " +
                        std::to_string(space.freeBytes) + " bytes, and the hatch needs " + std::to_string(wanted) +
                        ": make room there, then hatch again");
}

void EndFailedRun(Console& console, bool hatching) noexcept {
  try {
    if (console.lineOpen) Write(console, "", true);
    console.lineOpen = false;
    const int interrupt = host::PendingInterrupt();
    if (interrupt != 0) Write(console, std::string(kProblem) + "Interrupted by " + host::InterruptName(interrupt), true);
    if (!hatching) return;
    // ReportUndoProblem fills this list, so the undo must be finished before this is called;
    // otherwise the line would claim too early that nothing is left.
    if (console.leftByUndo.empty()) {
      Write(console, std::string(kOutcome) + "Nothing of this run is left.", true);
      return;
    }
    std::string left;
    for (const std::string& what : console.leftByUndo) left += (left.empty() ? "" : ", ") + what;
    Write(console, std::string(kOutcome) + "Left by this run, which could not be undone: " + left, true);
  } catch (...) {
    // No memory for the line: the exit code still tells.
  }
}

void CheckInterrupt() {
  const int interrupt = host::PendingInterrupt();
  // An interrupt numbered 2 gives exit code 130; zero means that none has arrived.
  if (interrupt != 0) EndRun(128 + interrupt);
}

void BeginStep(Console& console, std::string_view step) { console.step = step; }

int EndRunByException(Console& console) noexcept {
  // Erasing the progress line has a try of its own, so that a failure there does not cost the
  // runtime error line below.
  try {
    EndProgress(console);
  } catch (...) {
  }
  try {
    if (console.lineOpen) Write(console, "", true);
    console.lineOpen = false;
    const std::string line = "Runtime error " + std::to_string(kHeapOverflow) + " at " + std::string(console.step) + ".";
    NoteProblem(console, line);
    Write(console, line, true);
  } catch (...) {
    // A console that fails now, or no memory for the line: the exit code still tells.
  }
  return kHeapOverflow;
}

void Print(Console& console, std::string_view text) {
  // The interrupt is checked before anything is written, so the run stops at its next guarded
  // output. The progress line is erased next, or the text would be mixed with it.
  CheckInterrupt();
  EndProgress(console);
  const host::ErrorNumber error = Write(console, text, false);
  if (error != host::kOk) EndRun(error);
  console.lineOpen = true;
}

void PrintLine(Console& console, std::string_view text) {
  // Noted before the interrupt check, which may throw, so the problem is kept even when its line
  // is never printed. The marker itself is cut off.
  if (text.starts_with(kProblem)) NoteProblem(console, text.substr(kProblem.size()));
  CheckInterrupt();
  EndProgress(console);
  const host::ErrorNumber error = Write(console, text, true);
  if (error != host::kOk) EndRun(error);
  console.lineOpen = false;
}

void EndOpenLine(Console& console) {
  if (console.lineOpen) PrintLine(console, "");
}

void ForgetOpenLine(Console& console) { console.lineOpen = false; }

void ForgetProblems(Console& console) { console.firstProblem.clear(); }

const std::string& FirstProblem(const Console& console) { return console.firstProblem; }

std::string ShownPath(std::string_view path) {
  std::string shown(1, host::kPathStart);
  // Each control byte becomes one "?". With the host's marks around it, the result is for showing
  // only and no longer opens the file.
  for (char c : path) shown += IsControlByte(c) ? '?' : c;
  shown += host::kPathEnd;
  return shown;
}

// Appended in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string QuotedText(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string Quoted(std::string_view path) { return QuotedText(ShownPath(path)); }

// ---- Progress of a long step ------------------------------------------------------------------

Progress StartProgress(Console& console, host::File file) {
  Progress progress;
  progress.onTerminal = console.capture == nullptr && host::ConsoleIsTerminal();
  // Without a terminal the clock and the size are not asked for, and AdvanceProgress then only
  // counts bytes.
  if (!progress.onTerminal) return progress;
  const host::SizeResult size = host::FileSize(file);
  progress.totalKnown = size.error == host::kOk;
  progress.total = size.size;
  progress.startMs = host::MonotonicMilliseconds();
  return progress;
}

void AdvanceProgress(Console& console, Progress& progress, std::uint64_t bytes) {
  progress.done += bytes;
  if (!progress.onTerminal) return;
  const std::uint64_t now = host::MonotonicMilliseconds();
  if (now - progress.startMs < kProgressDelayMs) return;
  // Zero stands for not drawn yet, so the first drawing waits for the delay alone.
  if (progress.drawnMs != 0 && now - progress.drawnMs < kProgressRedrawMs) return;
  progress.drawnMs = now;
  // With a line left open by Print, the progress goes below it and leaves its text alone. The
  // place is kept in the console because EndProgress must erase where this drew, even if lineOpen
  // has changed since.
  console.progressPlace = console.lineOpen ? host::TransientPlace::belowCursor : host::TransientPlace::cursorLine;
  // A console that fails shows up at the next line the run prints.
  host::ConsoleDrawTransient(ProgressText(progress, now - progress.startMs), console.progressPlace);
  console.progressShown = true;
}

void EndProgress(Console& console) {
  if (!console.progressShown) return;
  // Cleared before the erasing, so that a second call does not erase again.
  console.progressShown = false;
  host::ConsoleDrawTransient("", console.progressPlace);
}

std::string ProgressText(const Progress& progress, std::uint64_t elapsedMs) {
  std::string text = "   ";
  if (progress.totalKnown && progress.total > 0) {
    // A file that grows while it is read can bring done above total. The percentage is held at
    // 100, while the byte count shows the true figure.
    const std::uint64_t done = progress.done < progress.total ? progress.done : progress.total;
    text += std::to_string(done * 100 / progress.total) + "%  " + std::to_string(progress.done) + " of " +
            std::to_string(progress.total) + " bytes";
  } else {
    text += std::to_string(progress.done) + " bytes";
  }
  // No time elapsed gives a rate of 0 instead of a division by zero.
  const std::uint64_t perSecond = elapsedMs == 0 ? 0 : progress.done * 1000 / elapsedMs;
  if (perSecond >= 1000000) {
    // Decimal units, cut and not rounded: 2560000 bytes a second gives 2, then 25 % 10 = 5, so
    // "2.5 MB/s".
    text += "  " + std::to_string(perSecond / 1000000) + "." + std::to_string(perSecond / 100000 % 10) + " MB/s";
  } else {
    text += "  " + std::to_string(perSecond / 1000) + " KB/s";
  }
  return text;
}

}  // namespace zadazi
