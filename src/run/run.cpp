// The hatch run: the stages in their order.
#include "run/run.h"

#include <utility>
#include <vector>

#include "config/config.h"
#include "crc/crc.h"
#include "files/files.h"
#include "host/clock.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/file_system.h"
#include "host/paths.h"
#include "netmail/netmail.h"
#include "run/run_log.h"
#include "tic/tic.h"

namespace zadazi {

namespace {

void PrintBanner(Console& console) {
  PrintLine(console, std::string(kProgramName) + " " + std::string(kProgramVersion));
  PrintLine(console, "Hatches a file into a FidoNet file echo: a TIC file and two file-attach messages to the uplink.");
}

// Asks for the one-line description of the file. A line with a character code page 866 lacks
// is asked for again at a terminal; from a pipe or file it stops the run, before anything is
// written.
Description AskDescription(Console& console) {
  const std::string prompt = std::string(kQuestion) + "Description: ";
  for (;;) {
    Print(console, prompt);
    const host::LineResult typed = host::ConsoleReadLine(console.state, kMaxDescription, prompt);
    if (host::ConsoleEchoesInput(console.state)) ForgetOpenLine(console);
    CheckInterrupt();  // an interrupt ends the wait; it is no read error
    Guard(console, typed.error, "ReadDescription", "console");
    if (typed.overLong) {
      Refuse(console, "The description is longer than 64 KiB: standard input has no line end in its first " +
                          std::to_string(host::kMaxInputLine) + " bytes");
    }
    if (typed.lacking == 0) {
      EndOpenLine(console);
      return Description(BlankControlBytes(typed.line));
    }
    const std::string before = BlankControlBytes(typed.line.substr(0, typed.lackingAt));
    const std::string problem = "The description holds a character code page 866 lacks: " +
                                host::CodePointName(typed.lacking) + ", " +
                                (before.empty() ? std::string("at its start") : "after " + QuotedText(before));
    if (!typed.atTerminal) Refuse(console, problem);
    EndOpenLine(console);
    PrintLine(console, std::string(kProblem) + problem);
  }
}

// The names the hatch was published under.
struct PublishedHatch {
  FreeName tic;
  FreeName fileAttach;
  FreeName ticAttach;
  host::FileIdentity sent;  // the file sent, as it is once named
};

// What the hatch's files are made of: the earlier stages' results, each final.
struct HatchFacts {
  const HatchCommand& command;
  const HatchConfig& config;
  const HatchArea& area;
  const FreeNames& names;
  const MovePlan& plan;
  const HashedFile& hashed;
};

// The TIC file, the move and both messages prepared in the publication, each reported as it is.
void PrepareHatch(Console& console, const HatchFacts& facts, const Description& description, MessageWriter& writer,
                  const host::ClockReading& now, Publication& publication) {
  const auto& [command, config, area, names, plan, hashed] = facts;
  publication.tic = WriteTic(console, config.outboundDir.str(),
                             TicText(command, config, area, hashed, description, now),
                             config.outboundDir.str() + names.tic.name);
  FinishMove(console, plan, publication, hashed.identity, command);
  const AttachSubjects subjects{FileAttachSubject(command, plan), TicAttachSubject(config, names.tic)};
  PreparedAttaches attaches = WriteAttaches(console, command, config, area, names, subjects, writer, now);
  publication.fileAttach = std::move(attaches.fileAttach);
  publication.ticAttach = std::move(attaches.ticAttach);
}

// The publish step, in the order the network reads it: the TIC file and the moved file get
// their names and the outbound directory is flushed; a TIC name another run took meanwhile is
// settled in the TIC-attach message; then both messages get their names and the netmail
// directory is flushed. Every file's data was on disk before.
PublishedHatch PublishHatch(Console& console, const HatchFacts& facts, MessageWriter& writer,
                            Publication& publication) {
  const auto& [command, config, area, names, plan, hashed] = facts;
  const PublishedOutbound outbound =
      PublishOutbound(console, publication, config, names.tic, plan, hashed.identity, command);
  if (outbound.tic.number != names.tic.number) {
    // The subject names the TIC file, and the name it got is final only now.
    CheckTicSubject(console, config, outbound.tic);
    const std::string subject = TicAttachSubject(config, outbound.tic);
    publication.ticAttach = RewriteTicAttach(console, writer, config, names.ticAttach, subject);
  }
  const PublishedMessages messages = PublishNetmail(console, publication, config, names);
  return {outbound.tic, messages.fileAttach, messages.ticAttach, outbound.sent};
}

// From the free names to the publish step, for the area found. Nothing is named before the
// publish step; a run that does not get to its end is undone by RunHatch.
HatchRecord HatchFile(Console& console, const HatchCommand& command, const HatchConfig& config, const HatchArea& area,
                      Publication& publication) {
  BeginStep(console, "FindFreeNames");
  LockFileToHatch(console, command, publication);
  const FreeNames names = FindFreeNames(console, config, command.killAfterSend ? command.fileName.view() : "");
  const MovePlan checked = CheckBeforeWriting(console, command, config, names);
  ReservePublication(publication, config, checked);
  const std::string& path = command.filePath.str();
  BeginStep(console, "FileCrc32");
  const MovePlan plan = StartMove(console, checked, config, path, publication);
  const HashedFile hashed =
      FileCrc32(console, path, plan.kind == MoveKind::copied ? publication.moved.unnamed.file : host::File{});
  BeginStep(console, "ReadDescription");
  const Description description = AskDescription(console);
  CheckFileUnchanged(console, hashed.identity, path);
  // One reading of the clock dates the TIC file and both messages alike.
  const host::ClockReading now = host::ReadClock();
  BeginStep(console, "PrepareHatch");
  MessageWriter writer = NewMessageWriter();
  const HatchFacts facts{command, config, area, names, plan, hashed};
  PrepareHatch(console, facts, description, writer, now, publication);
  BeginStep(console, "PublishHatch");
  const PublishedHatch published = PublishHatch(console, facts, writer, publication);
  CheckFileUnchanged(console, published.sent, path);
  // Made before the source goes: once it has, the outbound's name is the file's only one, and
  // nothing may fail and undo it.
  HatchRecord record{FileAttachSubject(command, plan), hashed.identity.size, hashed.crcText, published.tic.name,
                     published.fileAttach.number, published.ticAttach.number};
  CheckInterrupt();
  EraseMovedSource(console, plan, command);
  return record;
}

}  // namespace

int RunHatch(std::span<const std::string> args) {
  Console console;
  Publication publication;
  HatchCommand command;
  HatchConfig config;
  RunLog log;
  HatchRecord hatched;
  try {
    console.state = host::OpenConsole();
    const host::PathRules rules = host::HostPathRules();
    const std::string currentDir = host::CurrentDirectory();
    PrintBanner(console);
    BeginStep(console, "ParseCommandLine");
    command = ParseCommandLine(console, args, rules, currentDir);
    BeginStep(console, "ReadConfig");
    ReadConfig(console, config, rules, currentDir);
    log = StartRunLog(console, config, command, rules);
    const HatchArea area = AreaToHatch(console, config, command.areaTag.view());
    hatched = HatchFile(console, command, config, area, publication);
  } catch (const RunEnd& end) {
    // Whatever ends the run, an interrupt included, the shell's next output starts on a clean line.
    EndProgress(console);
    const std::vector<std::string> left = UndoPublication(console, publication);
    EndRunLog(console, log, command, config, hatched, left, end.code);
    return end.code;
  } catch (...) {
    // No memory, say: undone like a failed operation, first, as the line needs memory.
    std::vector<std::string> left;
    try {
      left = UndoPublication(console, publication);
    } catch (...) {
    }
    const int code = EndRunByException(console);
    EndRunLog(console, log, command, config, hatched, left, code);
    return code;
  }
  // The hatch is whole and stays so: a console or log that fails now, or memory, changes nothing
  // of it.
  CommitPublication(publication);
  EndRunLog(console, log, command, config, hatched, {}, 0);
  try {
    host::ConsoleWriteLine(console.state, std::string(kOutcome) + "Bye...");
  } catch (...) {
  }
  return 0;
}

}  // namespace zadazi
