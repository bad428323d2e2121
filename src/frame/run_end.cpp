// The ends of a run: a refusal, a failed operation with its runtime error line, an interrupt,
// an exception, and what the console says after the undo.
#include "frame/console_writing.h"
#include "frame/frame.h"
#include "host/console.h"
#include "host/file_system.h"
#include "host/interrupts.h"

#include <new>
#include <string>
#include <utility>

namespace zadazi {

RunEnd Refusal(std::string reason) { return {EndKind::refused, kRefusedCode, std::move(reason)}; }

RunEnd FailedOperation(host::ErrorNumber error, std::string reason) {
  return {EndKind::failedOperation, error, std::move(reason)};
}

RunEnd BySignal(int interrupt) {
  return {EndKind::signal, kSignalCodeBase + interrupt, "Interrupted by " + host::InterruptName(interrupt)};
}

void EndRun(RunEnd end) { throw std::move(end); }

namespace {

[[noreturn]] void EndByRuntimeError(Console& console, host::ErrorNumber error, std::string_view operation,
                                    std::string_view path, const std::string& words) {
  EndProgress(console);
  EndOpenLine(console);
  const std::string number = std::to_string(error);
  const std::string digits = std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
  // The words come first; the log keeps the runtime error line, which names the operation.
  std::string reason = "Runtime error " + digits + " at " + std::string(operation) + " " + ShownPath(path);
  // The console may be what failed; the exit code still tells.
  if (!words.empty()) Write(console, std::string(kProblem) + words, true);
  Write(console, reason + ".", true);
  EndRun(FailedOperation(error, std::move(reason)));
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
  EndRun(Refusal(std::string(problem)));
}

void Refuse(Console& console, const std::vector<std::string>& problems) {
  EndOpenLine(console);
  for (const std::string& problem : problems) PrintLine(console, std::string(kProblem) + problem);
  PrintLine(console, std::string(kOutcome) + "Exiting.");
  EndRun(Refusal(problems.empty() ? std::string() : problems.front()));
}

void ReportUndoProblem(Console& console, const std::string& problem, const std::string& left) {
  if (console.lineOpen) Write(console, "", true);
  console.lineOpen = false;
  console.leftByUndo.push_back(left);
  Write(console, std::string(kProblem) + problem, true);
}

void NameCopyTarget(Console& console, const std::string& dest) { console.copyTarget = dest; }

void CopyFailed(Console& console, const std::string& source, host::ErrorNumber error) {
  EndOpenLine(console);
  const std::string target = console.copyTarget.empty() ? "" : " to " + Quoted(console.copyTarget);
  std::string problem = "Error copying " + Quoted(source) + target + ": " + CopyFailureInWords(error);
  PrintLine(console, std::string(kProblem) + problem);
  PrintLine(console, std::string(kOutcome) + "Exiting.");
  EndRun(FailedOperation(error, std::move(problem)));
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

RunEnd SettledEnd(RunEnd end) noexcept {
  const int interrupt = host::PendingInterrupt();
  if (interrupt == 0 || end.kind == EndKind::done || end.kind == EndKind::signal) return end;
  RunEnd settled{EndKind::signal, kSignalCodeBase + interrupt};
  try {
    settled.reason = BySignal(interrupt).reason;
  } catch (...) {
    // No memory for the words: the end still has its kind and code.
  }
  return settled;
}

void EndFailedRun(Console& console, const RunEnd& end, bool hatching) noexcept {
  try {
    if (console.lineOpen) Write(console, "", true);
    console.lineOpen = false;
    if (end.kind == EndKind::signal) Write(console, std::string(kProblem) + end.reason, true);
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
  if (interrupt != 0) EndRun(BySignal(interrupt));
}

void BeginStep(Console& console, std::string_view step) { console.step = step; }

RunEnd EndRunByException(Console& console, const std::exception_ptr& thrown) noexcept {
  // Told apart without memory; what() lives as long as the exception, which `thrown` holds.
  RunEnd end{EndKind::unexpectedError, kUnexpectedErrorCode};
  const char* what = nullptr;
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    end = {EndKind::outOfMemory, kHeapOverflow};
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  try {
    EndProgress(console);
  } catch (...) {
  }
  try {
    if (console.lineOpen) Write(console, "", true);
    console.lineOpen = false;
    const std::string step(console.step);
    if (end.kind == EndKind::outOfMemory) {
      end.reason = "Runtime error " + std::to_string(kHeapOverflow) + " at " + step;
      Write(console, end.reason + ".", true);
    } else {
      // Shown as bytes, as a path is: it may hold one.
      const std::string shown = what == nullptr || *what == '\0' ? std::string() : ": " + ShownPath(what);
      end.reason = "An unexpected error ended the run at " + step + shown;
      Write(console, std::string(kProblem) + end.reason, true);
    }
  } catch (...) {
    // A console that fails now, or no memory for the line: the exit code still tells.
  }
  return end;
}

}  // namespace zadazi
