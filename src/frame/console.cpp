// The run's console: its lines and their markers, paths shown in them, and the progress line of a
// long step.
#include "frame/console_writing.h"
#include "frame/frame.h"
#include "host/clock.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/file_system.h"

namespace zadazi {

namespace {

constexpr std::uint64_t kProgressDelayMs = 1000;
constexpr std::uint64_t kProgressRedrawMs = 250;

}  // namespace

host::ErrorNumber Write(Console& console, std::string_view text, bool lineEnd) {
  // With a capture set, the text goes there instead of the console and the result is kOk, so Print
  // and PrintLine can't end the run for a failed write.
  if (console.capture != nullptr) {
    // As a console of code page 866 shows it.
    console.capture->append(host::ConsoleBytes(text, host::TextCoding::cp866));
    if (lineEnd) console.capture->append("\n");
    return host::kOk;
  }
  return lineEnd ? host::ConsoleWriteLine(console.state, text) : host::ConsoleWrite(console.state, text);
}

namespace {

// Ends the run for a console that cannot be written.
[[noreturn]] void ConsoleFailed(host::ErrorNumber error) {
  EndRun(FailedOperation(error, "The console can't be written"));
}

}  // namespace

void Print(Console& console, std::string_view text) {
  CheckInterrupt();
  // The progress line is cleared before the text is written, as it may stand on the very line the
  // text goes to.
  EndProgress(console);
  const host::ErrorNumber error = Write(console, text, false);
  if (error != host::kOk) ConsoleFailed(error);
  // Remembered for EndOpenLine, which ends the line only if one is open, and for AdvanceProgress,
  // which must not draw over it.
  console.lineOpen = true;
}

void PrintLine(Console& console, std::string_view text) {
  CheckInterrupt();
  EndProgress(console);
  const host::ErrorNumber error = Write(console, text, true);
  if (error != host::kOk) ConsoleFailed(error);
  console.lineOpen = false;
}

void EndOpenLine(Console& console) {
  if (console.lineOpen) PrintLine(console, "");
}

// Writes nothing, unlike EndOpenLine: a later EndOpenLine then finds no line to end.
void ForgetOpenLine(Console& console) { console.lineOpen = false; }

std::string ShownPath(std::string_view path) {
  std::string shown(1, host::kPathStart);
  // One '?' for each control byte, so that a file name can't break the line or move the cursor.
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
  // Without a terminal the size and the start time stay unset; AdvanceProgress then only counts
  // bytes.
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
  // A drawnMs of 0 means nothing is drawn yet. A step shorter than 1000 ms shows no progress;
  // after a drawing at 1000 ms the next comes at 1250 ms at the earliest.
  if (progress.drawnMs != 0 && now - progress.drawnMs < kProgressRedrawMs) return;
  progress.drawnMs = now;
  // Kept in the console because EndProgress must clear the same place, whatever lineOpen says by
  // then.
  console.progressPlace = console.lineOpen ? host::TransientPlace::belowCursor : host::TransientPlace::cursorLine;
  // A console that fails shows up at the next line the run prints.
  static_cast<void>(host::ConsoleDrawTransient(ProgressText(progress, now - progress.startMs), console.progressPlace));
  console.progressShown = true;
}

void EndProgress(Console& console) {
  if (!console.progressShown) return;
  console.progressShown = false;
  static_cast<void>(host::ConsoleDrawTransient("", console.progressPlace));  // as above
}

std::string ProgressText(const Progress& progress, std::uint64_t elapsedMs) {
  std::string text = "   ";
  if (progress.totalKnown && progress.total > 0) {
    // Capped for the percentage alone, as a file may grow while it is read: 120 bytes done of 100
    // give "100%  120 of 100 bytes". The test for a total above 0 keeps an empty file from a
    // division by zero.
    const std::uint64_t done = progress.done < progress.total ? progress.done : progress.total;
    text += std::to_string(done * 100 / progress.total) + "%  " + std::to_string(progress.done) + " of " +
            std::to_string(progress.total) + " bytes";
  } else {
    text += std::to_string(progress.done) + " bytes";
  }
  const std::uint64_t perSecond = elapsedMs == 0 ? 0 : progress.done * 1000 / elapsedMs;
  if (perSecond >= 1000000) {
    // Units are decimal and digits are cut, not rounded: 2570000 bytes a second give 2 and 25 % 10
    // = 5, so "2.5 MB/s", while 999999 stay below the limit as "999 KB/s".
    text += "  " + std::to_string(perSecond / 1000000) + "." + std::to_string(perSecond / 100000 % 10) + " MB/s";
  } else {
    text += "  " + std::to_string(perSecond / 1000) + " KB/s";
  }
  return text;
}

}  // namespace zadazi
