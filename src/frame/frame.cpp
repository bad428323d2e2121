// The run frame: console conventions and the ends of a run.
#include "frame/frame.h"

#include <vector>

namespace zadazi {

namespace {

bool lineOpen = false;  // Print left a step waiting for its result

struct WrittenFile {
  std::string path;
  host::IdentityResult identity;
};

std::vector<WrittenFile> written;  // newest last

}  // namespace

void EndRun(int code) { throw RunEnd{code}; }

void FailRun(host::ErrorNumber error, std::string_view operation, std::string_view path) {
  EndOpenLine();
  const std::string number = std::to_string(error);
  const std::string digits = std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
  // The console may be what failed; the exit code still tells.
  host::ConsoleWriteLine("Runtime error " + digits + " at " + std::string(operation) + " " + std::string(path) + ".");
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

void NoteWritten(const std::string& path) { written.push_back({path, host::IdentityOfPath(path)}); }

void KeepWritten() { written.clear(); }

void UndoWritten() {
  for (auto file = written.rbegin(); file != written.rend(); ++file) {
    // Another program may have put its own file under the name since; that one stays.
    const host::IdentityResult now = host::IdentityOfPath(file->path);
    if (now.error != host::kOk) continue;
    if (file->identity.error == host::kOk && !host::SameFileIdentity(now.identity, file->identity.identity)) continue;
    host::EraseFile(file->path);
  }
  written.clear();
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
  const host::ErrorNumber error = host::ConsoleWrite(text);
  if (error != host::kOk) EndRun(error);
  lineOpen = true;
}

void PrintLine(std::string_view text) {
  CheckInterrupt();
  const host::ErrorNumber error = host::ConsoleWriteLine(text);
  if (error != host::kOk) EndRun(error);
  lineOpen = false;
}

void EndOpenLine() {
  if (lineOpen) PrintLine("");
}

void ForgetOpenLine() { lineOpen = false; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace zadazi
