// The hatch run: the stages in their order.
#include "run/run.h"

#include "config/config.h"
#include "crc/crc.h"
#include "files/files.h"
#include "netmail/netmail.h"
#include "tic/tic.h"

namespace zadazi {

namespace {

void PrintBanner() {
  PrintLine(std::string(kProgramName) + " " + std::string(kProgramVersion));
  PrintLine("Hatches a file into a FidoNet file echo: a TIC file and two file-attach messages to the uplink.");
}

void ReportMissingArea(const HatchJob& job) {
  PrintLine(std::string(kProblem) + "Error: Couldn't find area " + QuotedText(job.areaTag.view()) + " in cfg");
  PrintLine(std::string(kOutcome) + "Exiting.");
}

// Stage 4's second half: netmail to a misread address would go to another node.
void CheckUplinkAddress(const AreaEntry& area) {
  if (area.uplinkAddress.wasCut() || !IsFidoAddress(area.uplinkAddress.view())) {
    Refuse("Uplink address " + QuotedText(area.uplinkAddress.view()) + " of area " + area.tag.str() +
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
  if (host::ConsoleEchoesInput()) ForgetOpenLine();
  Guard(typed.error, "ReadDescription", "console");
  EndOpenLine();
  job.description = BlankControlBytes(typed.line);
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
  ForgetOpenLine();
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

}  // namespace zadazi
