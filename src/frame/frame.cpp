// The run frame: console conventions and the ends of a run.
#include "frame/frame.h"

#include <vector>

namespace zadazi {

namespace {

bool lineOpen = false;  // Print left a step waiting for its result

// A progress line is on the screen, drawn in this place.
bool progressShown = false;
host::TransientPlace progressPlace = host::TransientPlace::cursorLine;

constexpr std::uint64_t kProgressDelayMs = 1000;
constexpr std::uint64_t kProgressRedrawMs = 250;

}  // namespace

void EndRun(int code) { throw RunEnd{code}; }

void FailRun(host::ErrorNumber error, std::string_view operation, std::string_view path) {
  EndProgress();
  EndOpenLine();
  const std::string number = std::to_string(error);
  const std::string digits = std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
  // The console may be what failed; the exit code still tells.
  host::ConsoleWriteLine("Runtime error " + digits + " at " + std::string(operation) + " " + ShownPath(path) + ".");
  EndRun(error);
}

void Guard(host::ErrorNumber error, std::string_view operation, std::string_view path) {
  if (error != host::kOk) FailRun(error, operation, path);
}

void Refuse(std::string_view problem) {
  EndOpenLine();
  PrintLine(std::string(kProblem) + std::string(problem));
  PrintLine(std::string(kOutcome) + "Exiting.");
  EndRun(1);
}

void NoteWritten(WrittenFiles& written, const std::string& path) {
  written.files.push_back({path, host::IdentityOfPath(path)});
}

void NoteWritten(WrittenFiles& written, const std::string& path, const host::FileIdentity& identity) {
  written.files.push_back({path, {identity, host::kOk}});
}

void KeepWritten(WrittenFiles& written) { written.files.clear(); }

void UndoWritten(WrittenFiles& written) {
  for (auto file = written.files.rbegin(); file != written.files.rend(); ++file) {
    // Another program may have put its own file under the name since; that one stays.
    const host::IdentityResult now = host::IdentityOfPath(file->path);
    if (now.error != host::kOk) continue;
    if (file->identity.error == host::kOk && !host::SameFileIdentity(now.identity, file->identity.identity)) continue;
    host::EraseFile(file->path);
  }
  written.files.clear();
}

void CopyFailed(const std::string& source, host::ErrorNumber error) {
  EndOpenLine();
  PrintLine(std::string(kProblem) + "Error copying " + Quoted(source));
  PrintLine(std::string(kOutcome) + "Exiting.");
  EndRun(error);
}

void CheckInterrupt() {
  const int interrupt = host::PendingInterrupt();
  if (interrupt != 0) EndRun(128 + interrupt);
}

std::string ReadWholeFile(host::File& file, std::string_view operation, const std::string& path) {
  std::string bytes;
  std::vector<char> block(64 * 1024);
  for (;;) {
    const host::ReadResult read = host::ReadSome(file, block);
    if (read.error != host::kOk || host::PendingInterrupt() != 0) host::CloseFile(file);
    CheckInterrupt();
    Guard(read.error, operation, path);
    if (read.count == 0) break;
    bytes.append(block.data(), read.count);
  }
  Guard(host::CloseFile(file), operation, path);
  return bytes;
}

void Print(std::string_view text) {
  CheckInterrupt();
  EndProgress();
  const host::ErrorNumber error = host::ConsoleWrite(text);
  if (error != host::kOk) EndRun(error);
  lineOpen = true;
}

void PrintLine(std::string_view text) {
  CheckInterrupt();
  EndProgress();
  const host::ErrorNumber error = host::ConsoleWriteLine(text);
  if (error != host::kOk) EndRun(error);
  lineOpen = false;
}

void EndOpenLine() {
  if (lineOpen) PrintLine("");
}

void ForgetOpenLine() { lineOpen = false; }

std::string ShownPath(std::string_view path) {
  std::string shown(1, host::kPathStart);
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

Progress StartProgress(host::File file) {
  Progress progress;
  progress.onTerminal = host::ConsoleIsTerminal();
  if (!progress.onTerminal) return progress;
  const host::SizeResult size = host::FileSize(file);
  progress.totalKnown = size.error == host::kOk;
  progress.total = size.size;
  progress.startMs = host::MonotonicMilliseconds();
  return progress;
}

void AdvanceProgress(Progress& progress, std::uint64_t bytes) {
  progress.done += bytes;
  if (!progress.onTerminal) return;
  const std::uint64_t now = host::MonotonicMilliseconds();
  if (now - progress.startMs < kProgressDelayMs) return;
  if (progress.drawnMs != 0 && now - progress.drawnMs < kProgressRedrawMs) return;
  progress.drawnMs = now;
  progressPlace = lineOpen ? host::TransientPlace::belowCursor : host::TransientPlace::cursorLine;
  // A console that fails shows up at the next line the run prints.
  host::ConsoleDrawTransient(ProgressText(progress, now - progress.startMs), progressPlace);
  progressShown = true;
}

void EndProgress() {
  if (!progressShown) return;
  progressShown = false;
  host::ConsoleDrawTransient("", progressPlace);
}

std::string ProgressText(const Progress& progress, std::uint64_t elapsedMs) {
  std::string text = "   ";
  if (progress.totalKnown && progress.total > 0) {
    const std::uint64_t done = progress.done < progress.total ? progress.done : progress.total;
    text += std::to_string(done * 100 / progress.total) + "%  " + std::to_string(progress.done) + " of " +
            std::to_string(progress.total) + " bytes";
  } else {
    text += std::to_string(progress.done) + " bytes";
  }
  const std::uint64_t perSecond = elapsedMs == 0 ? 0 : progress.done * 1000 / elapsedMs;
  if (perSecond >= 1000000) {
    text += "  " + std::to_string(perSecond / 1000000) + "." + std::to_string(perSecond / 100000 % 10) + " MB/s";
  } else {
    text += "  " + std::to_string(perSecond / 1000) + " KB/s";
  }
  return text;
}

}  // namespace zadazi
