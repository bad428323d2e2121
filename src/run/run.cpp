// The hatch run: the stages in their order.
#include "run/run.h"

#include <optional>

#include "config/config.h"
#include "crc/crc.h"
#include "files/files.h"
#include "netmail/netmail.h"
#include "run/run_log.h"
#include "tic/tic.h"

namespace zadazi {

namespace {

void PrintBanner() {
  PrintLine(std::string(kProgramName) + " " + std::string(kProgramVersion));
  PrintLine("Hatches a file into a FidoNet file echo: a TIC file and two file-attach messages to the uplink.");
}

[[noreturn]] void ReportMissingArea(const HatchJob& job, const HatchConfig& config) {
  PrintLine(std::string(kProblem) + "Error: Couldn't find area " + QuotedText(job.areaTag.view()) + " in cfg");
  PrintLine(std::string(kProblem) + KnownAreasText(config));
  PrintLine(std::string(kOutcome) + "Exiting.");
  EndRun(1);
}

// Stage 4's second half: netmail to a misread address would go to another node.
FidoAddress CheckUplinkAddress(const AreaEntry& area) {
  const std::optional<FidoAddress> parsed = ParseFidoAddress(area.uplinkAddress.view());
  if (area.uplinkAddress.wasCut() || !parsed) {
    Refuse("Uplink address " + QuotedText(area.uplinkAddress.view()) + " of area " + area.tag.str() +
           " is not of the form zone:net/node or zone:net/node.point");
  }
  return *parsed;
}

// Stage 6.
void TakeAreaSettings(HatchJob& job, const AreaEntry& area, const FidoAddress& uplink) {
  job.password = area.password.view();
  job.uplinkName = area.uplinkName.view();
  job.uplinkAddress = area.uplinkAddress.view();
  job.uplink = uplink;
}

// Stage 8. A line with a character code page 866 lacks is asked for again at a terminal;
// from a pipe or file it stops the run, before anything is written.
void AskDescription(HatchJob& job) {
  const std::string prompt = std::string(kQuestion) + "Description: ";
  for (;;) {
    Print(prompt);
    const host::LineResult typed = host::ConsoleReadLine(decltype(job.description)::kMax, prompt);
    if (host::ConsoleEchoesInput()) ForgetOpenLine();
    CheckInterrupt();  // an interrupt ends the wait; it is no read error
    Guard(typed.error, "ReadDescription", "console");
    if (typed.overLong) {
      Refuse("The description is longer than 64 KiB: standard input has no line end in its first " +
             std::to_string(host::kMaxInputLine) + " bytes");
    }
    if (typed.lacking == 0) {
      EndOpenLine();
      job.description = BlankControlBytes(typed.line);
      return;
    }
    const std::string before = BlankControlBytes(typed.line.substr(0, typed.lackingAt));
    const std::string problem = "The description holds a character code page 866 lacks: " +
                                host::CodePointName(typed.lacking) + ", " +
                                (before.empty() ? std::string("at its start") : "after " + QuotedText(before));
    if (!typed.atTerminal) Refuse(problem);
    EndOpenLine();
    PrintLine(std::string(kProblem) + problem);
  }
}

// Stage 10, with its result on the step's line once the file in the outbound is known good.
void MoveFile(HatchJob& job, const HatchConfig& config) {
  const MoveKind moved = MoveToOutbound(job, config);
  if (moved == MoveKind::none) return;
  if (moved == MoveKind::copied) CheckCopiedCrc(job);
  PrintLine("Done.");
}

// Stages 5 to 11, for an area that was found. From WriteTic on, a run that does not get to
// its end is undone by RunHatch.
void HatchFile(HatchJob& job, const HatchConfig& config, const AreaEntry& area) {
  const FidoAddress uplink = CheckUplinkAddress(area);
  FindFreeNames(job, config);
  TakeAreaSettings(job, area, uplink);
  CheckBeforeWriting(job, config);
  FileCrc32(job);
  const std::string hashedPath = job.filePath.str();
  AskDescription(job);
  CheckFileUnchanged(job, hashedPath);
  // One reading of the clock dates the TIC file and both messages alike.
  const host::ClockReading now = host::ReadClock();
  WriteTic(job, config, now);
  MoveFile(job, config);
  MessageWriter writer = NewMessageWriter();
  WriteAttaches(job, config, writer, now);
  CheckFileUnchanged(job, hashedPath);
  CheckInterrupt();
  EraseMovedSource(job);
}

}  // namespace

int RunHatch(std::span<const std::string> args) {
  ForgetOpenLine();
  KeepWritten();
  HatchJob job;
  HatchConfig config;
  RunLog log;
  try {
    const host::PathRules rules = host::HostPathRules();
    const std::string currentDir = host::CurrentDirectory();
    PrintBanner();
    ParseCommandLine(job, args, rules, currentDir);
    ReadConfig(config, rules, currentDir);
    log = StartRunLog(config, job);
    const int area = FindArea(config, job.areaTag.view());
    if (area == 0) ReportMissingArea(job, config);
    HatchFile(job, config, config.areas[area]);
  } catch (const RunEnd& end) {
    UndoWritten();
    EndRunLog(log, job, config, end.code);
    return end.code;
  }
  // The hatch is whole and stays so: a console or log that fails now changes nothing of it.
  KeepWritten();
  EndRunLog(log, job, config, 0);
  host::ConsoleWriteLine(std::string(kOutcome) + "Bye...");
  return 0;
}

}  // namespace zadazi
