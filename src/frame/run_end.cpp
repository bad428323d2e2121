// The ends of a run: a refusal, a failed operation with its runtime error line, an interrupt,
// an exception, and what the console says after the undo.
#include "frame/console_writing.h"
#include "frame/frame.h"
#include "host/console.h"
#include "host/file_system.h"
#include "host/interrupts.h"

#include <string>

namespace zadazi {

void EndRun(int code) { throw RunEnd{code}; }

namespace {

[[noreturn]] void EndByRuntimeError(Console& console, host::ErrorNumber error, std::string_view operation,
                                    std::string_view path, const std::string& words) {
  EndProgress(console);
  EndOpenLine(console);
  const std::string number = std::to_string(error);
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
  PrintLine(console, std::string(kProblem) + std::string(problem));
  PrintLine(console, std::string(kOutcome) + "Exiting.");
  EndRun(1);
}

void ReportUndoProblem(Console& console, const std::string& problem, const std::string& left) {
  if (console.lineOpen) Write(console, "", true);
  console.lineOpen = false;
  NoteProblem(console, problem);
  console.leftByUndo.push_back(left);
  Write(console, std::string(kProblem) + problem, true);
}

void NameCopyTarget(Console& console, const std::string& dest) { console.copyTarget = dest; }

void CopyFailed(Console& console, const std::string& source, host::ErrorNumber error) {
  EndOpenLine(console);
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
  if (!space.known) return;
  const std::uint64_t block = space.blockSize;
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
  if (interrupt != 0) EndRun(128 + interrupt);
}

void BeginStep(Console& console, std::string_view step) { console.step = step; }

int EndRunByException(Console& console) noexcept {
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

}  // namespace zadazi
