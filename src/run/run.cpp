// The run frame: the stages in their order, the console conventions and the ends of a run.
#include "run/run.h"

#include <vector>

#include "config/config.h"
#include "files/files.h"
#include "netmail/netmail.h"
#include "tic/tic.h"

namespace zadazi {

namespace {

bool lineOpen = false;  // Print left a step waiting for its result

void PrintBanner() {
  PrintLine(std::string(kProgramName) + " " + std::string(kProgramVersion));
  PrintLine("Hatches a file into a FidoNet file echo: a TIC file and two file-attach messages to the uplink.");
}

void ReportMissingArea(const HatchJob& job) {
  PrintLine(std::string(kProblem) + "Error: Couldn't find area " + Quoted(job.areaTag.view()) + " in cfg");
  PrintLine(std::string(kOutcome) + "Exiting.");
}

// Stage 4's second half: netmail to a misread address would go to another node.
void CheckUplinkAddress(const AreaEntry& area) {
  if (area.uplinkAddress.wasCut() || !IsFidoAddress(area.uplinkAddress.view())) {
    Refuse("Uplink address " + Quoted(area.uplinkAddress.view()) + " of area " + area.tag.str() +
           " is not of the form zone:net/node or zone:net/node.point");
  }
}

// Stage 6.
void TakeAreaSettings(HatchJob& job, const AreaEntry& area) {
  job.password = area.password.view();
  job.uplinkName = area.uplinkName.view();
  job.uplinkAddress = area.uplinkAddress.view();
}

// Stage 8.
void AskDescription(HatchJob& job) {
  Print(std::string(kQuestion) + "Description: ");
  const host::LineResult typed = host::ConsoleReadLine(decltype(job.description)::kMax);
  if (host::ConsoleEchoesInput()) lineOpen = false;
  Guard(typed.error, "ReadDescription", "console");
  EndOpenLine();
  job.description = typed.line;
}

// Stages 5 to 11, for an area that was found.
void HatchFile(HatchJob& job, const HatchConfig& config, const AreaEntry& area) {
  CheckUplinkAddress(area);
  NextTicName(job, config);
  TakeAreaSettings(job, area);
  CheckBeforeWriting(job, config);
  FileCrc32(job);
  AskDescription(job);
  WriteTic(job, config);
  MoveToOutbound(job, config);
  MessageWriter writer = NewMessageWriter();
  WriteAttaches(job, config, writer);
}

}  // namespace

int RunHatch(std::span<const std::string> args) {
  lineOpen = false;
  try {
    HatchJob job;
    HatchConfig config;
    const host::PathRules rules = host::HostPathRules();
    const std::string currentDir = host::CurrentDirectory();
    PrintBanner();
    ParseCommandLine(job, args, rules, currentDir);
    ReadConfig(config, rules, currentDir);
    const int area = FindArea(config, job.areaTag.view());
    if (area == 0) {
      ReportMissingArea(job);
    } else {
      HatchFile(job, config, config.areas[area]);
    }
    PrintLine(std::string(kOutcome) + "Bye...");
    return 0;
  } catch (const RunEnd& end) {
    return end.code;
  }
}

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

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace zadazi
