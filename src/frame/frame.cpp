// The run frame: console conventions and the ends of a run.
#include "frame/frame.h"

#include <vector>

namespace zadazi {

namespace {

bool lineOpen = false;  // Print left a step waiting for its result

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

std::string ReadWholeFile(host::File& file, std::string_view operation, const std::string& path) {
  std::string bytes;
  std::vector<char> block(64 * 1024);
  for (;;) {
    const host::ReadResult read = host::ReadSome(file, block);
    if (read.error != host::kOk) host::CloseFile(file);
    Guard(read.error, operation, path);
    if (read.count == 0) break;
    bytes.append(block.data(), read.count);
  }
  Guard(host::CloseFile(file), operation, path);
  return bytes;
}

void Print(std::string_view text) {
  const host::ErrorNumber error = host::ConsoleWrite(text);
  if (error != host::kOk) EndRun(error);
  lineOpen = true;
}

void PrintLine(std::string_view text) {
  const host::ErrorNumber error = host::ConsoleWriteLine(text);
  if (error != host::kOk) EndRun(error);
  lineOpen = false;
}

void EndOpenLine() {
  if (lineOpen) PrintLine("");
}

void ForgetOpenLine() { lineOpen = false; }

// Appended in place: a literal + std::string temporary trips a false -Wrestrict in g++ 12 at -O3.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace zadazi
