// The hatch run: the stages in their order.
#include "run/run.h"

#include <exception>
#include <optional>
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
  PrintLine(console, "Hatches a file into a file echo: a TIC file and two attaches to the uplink.");
}

// Asks for the one-line description of the file. A line with a character code page 866 lacks,
// or over 80 bytes, is asked for again at a terminal; from a pipe or file it stops the run, before
// anything is written, and so does input that ends before its first byte.
Description AskDescription(Console& console) {
  const std::string prompt = std::string(kQuestion) + "Description: ";
  for (;;) {
    Print(console, prompt);
    const host::LineResult typed = host::ConsoleReadLine(console.state, kMaxDescription, prompt);
    // An interrupt ends the wait, and no read error: the line typed so far is still open.
    CheckInterrupt();
    if (host::ConsoleEchoesInput(console.state)) ForgetOpenLine(console);
    Guard(console, typed.error, "ReadDescription", "console");
    if (typed.overLong) {
      Refuse(console, "The description is longer than 64 KiB: standard input has no line end in its first " +
                          std::to_string(host::kMaxInputLine) + " bytes");
    }
    if (!typed.atTerminal && typed.noLine) {
      Refuse(console, "Standard input ended before a description; an empty line gives an empty one");
    }
    // As a terminal would have shown it, so that the console and the log show what was sent.
    if (!typed.atTerminal) Print(console, BlankControlBytes(typed.line));
    if (!typed.longer && typed.lacking == 0) {
      EndOpenLine(console);
      return Description(BlankControlBytes(typed.line));
    }
    const std::string before = BlankControlBytes(typed.line.substr(0, typed.lackingAt));
    const std::string problem =
        typed.longer ? LongerThanTicLine("The description")
                     : "The description holds a character code page 866 lacks: " + host::CodePointName(typed.lacking) +
                           ", " + (before.empty() ? std::string("at its start") : "after " + QuotedText(before));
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

// The TIC file, the move and both messages prepared in the publication, each reported as it is;
// the three written files are flushed together at the end.
void PrepareHatch(Console& console, const HatchFacts& facts, const FileDescription& description, MessageWriter& writer,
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
  FlushPrepared(console, publication.tic, "WriteTic", config.outboundDir.str() + names.tic.name);
  FlushPrepared(console, publication.fileAttach, "WriteMessage", config.netmailDir.str() + names.fileAttach.name);
  FlushPrepared(console, publication.ticAttach, "WriteMessage", config.netmailDir.str() + names.ticAttach.name);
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

// Directories that take no file, or have no room for the hatch, are refused before the
// description is typed: the same failure would come after it.
void CheckRoom(Console& console, const HatchCommand& command, const HatchConfig& config, const FreeNames& names,
               const MovePlan& plan) {
  if (!plan.dest.empty()) NameCopyTarget(console, plan.dest);
  const std::string& outboundDir = config.outboundDir.str();
  const std::string& netmailDir = config.netmailDir.str();
  const bool copies = plan.kind == MoveKind::copied;
  const std::uint64_t copySize = copies ? host::IdentityOfPath(command.filePath.str()).identity.size : 0;
  CheckWritable(console, outboundDir, "OUTBOUND", copySize, copies ? 2 : 1, "WriteTic", outboundDir + names.tic.name);
  CheckWritable(console, netmailDir, "NETMAIL", 0, 2, "WriteMessage", netmailDir + names.fileAttach.name);
}

// The dry run's report: the TIC file as it would be written, and the two messages' names and
// subjects. Names and the File and Replaces values are shown as paths: bytes, never converted.
// The area's password stays out of the console, which a cron job mails and logs keep.
void ShowDryRun(Console& console, const std::string& ticText, const HatchFacts& facts) {
  const auto& [command, config, area, names, plan, hashed] = facts;
  PrintLine(console, std::string(kOutcome) + "Dry run: nothing is written. The TIC file " +
                         Quoted(config.outboundDir.str() + names.tic.name) + " would be:");
  for (const std::string& line : TextLines(ticText)) {
    const std::size_t blank = line.find(' ');
    const std::string keyword = line.substr(0, blank);
    const bool isName = keyword == "File" || keyword == "Replaces";
    const std::string shown = keyword == "Pw"   ? "Pw (the area's password, not shown)"
                              : isName          ? keyword + " " + ShownPath(line.substr(blank + 1))
                                                : line;
    PrintLine(console, "   " + shown);
  }
  if (plan.kind != MoveKind::none) {
    PrintLine(console, std::string(kOutcome) + "-k would move the file to " + Quoted(plan.dest));
  }
  PrintLine(console, std::string(kOutcome) + "File attach " + Quoted(config.netmailDir.str() + names.fileAttach.name) +
                         ", subject " + Quoted(FileAttachSubject(command, plan)));
  PrintLine(console, std::string(kOutcome) + "TIC attach " + Quoted(config.netmailDir.str() + names.ticAttach.name) +
                         ", subject " + Quoted(TicAttachSubject(config, names.tic)));
}

// From the free names to the publish step, for the area found. Nothing is named before the
// publish step; a run that does not get to its end is undone by RunHatch.
HatchRecord HatchFile(Console& console, const HatchCommand& command, const HatchConfig& config, const HatchArea& area,
                      Publication& publication) {
  BeginStep(console, "ScanDirectories");
  LockFileToHatch(console, command, publication);
  const DirectoryScan outbound = ScanDirectory(console, NameKind::tic, config.outboundDir.str(), command.fileName.view());
  const DirectoryScan netmail = ScanDirectory(console, NameKind::message, config.netmailDir.str(), command.fileName.view());
  if (!command.dryRun) {  // which writes nothing, not even that
    BeginStep(console, "RemoveTemporaries");
    RemoveTemporariesOfEndedRuns(outbound);
    RemoveTemporariesOfEndedRuns(netmail);
  }
  BeginStep(console, "FindFreeNames");
  const FreeNames names = FindFreeNames(console, outbound, netmail, command.killAfterSend ? command.fileName.view() : "");
  CheckSentName(console, command, config, outbound, netmail);
  const MovePlan checked = CheckBeforeWriting(console, command, config, names);
  ReservePublication(publication, config, checked);
  const std::string& path = command.filePath.str();
  CheckRoom(console, command, config, names, checked);
  const host::WritersKeptOut writersKeptOut(path);  // from before its CRC to the end of the hatch
  // Before -k tries a second name for it, which a file in use would not let go again.
  if (writersKeptOut.error() != host::kOk) RefuseUnreadable(console, path, writersKeptOut.error());
  // What the command line gives is read before the CRC, so that a file that does not fit
  // stops the run at once, however large the file hatched.
  BeginStep(console, "ReadDescription");
  const std::optional<Description> given = GivenDescription(console, command);
  std::vector<Description> longLines = GivenLongDescription(console, command);
  BeginStep(console, "FileCrc32");
  // A dry run reads the file as a real one does, and moves or copies nothing.
  const MovePlan plan = command.dryRun ? checked : StartMove(console, checked, config, path, publication);
  const HashedFile hashed =
      FileCrc32(console, path, plan.kind == MoveKind::copied ? publication.moved.unnamed.file : host::File{});
  BeginStep(console, "ReadDescription");
  const FileDescription description{given ? *given : AskDescription(console), std::move(longLines)};
  CheckFileUnchanged(console, hashed.identity, path, plan.ownChangesUntil);
  // One reading of the clock dates the TIC file and both messages alike.
  const host::ClockReading now = host::ReadClock();
  const HatchFacts facts{command, config, area, names, plan, hashed};
  if (command.dryRun) {
    ShowDryRun(console, TicText(command, config, area, hashed, description, now), facts);
    return {};
  }
  BeginStep(console, "PrepareHatch");
  MessageWriter writer = NewMessageWriter();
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
  bool hatching = false;  // from here on, a failed run says whether anything of it is left
  RunEnd end;
  bool stopped = false;       // by EndRun, or by an exception
  std::exception_ptr thrown;  // an exception other than a RunEnd, kept until the undo is done
  try {
    console.state = host::OpenConsole();
    const host::PathRules rules = host::HostPathRules();
    const std::string currentDir = host::CurrentDirectory();
    PrintBanner(console);
    BeginStep(console, "ParseCommandLine");
    command = ParseCommandLine(console, args, rules, currentDir);
    BeginStep(console, "ReadConfig");
    ReadConfig(console, config, rules, currentDir);
    // A dry run writes nothing, a log line neither.
    if (!command.dryRun) log = StartRunLog(console, config, command, rules);
    const HatchArea area = AreaToHatch(console, config, command.areaTag.view());
    hatching = true;
    hatched = HatchFile(console, command, config, area, publication);
  } catch (RunEnd& ended) {
    end = std::move(ended);
    stopped = true;
  } catch (...) {
    thrown = std::current_exception();
    stopped = true;
  }
  if (stopped) {
    // Undone first: an exception may be no memory, and its line needs some. Whatever ends the
    // run, an interrupt included, the shell's next output starts on a clean line.
    try {
      EndProgress(console);
    } catch (...) {
    }
    std::vector<std::string> left;
    try {
      left = UndoPublication(console, publication);
    } catch (...) {
      // What is not taken back yet, the publication's destructor takes back.
    }
    if (thrown) end = EndRunByException(console, thrown);
    end = SettledEnd(std::move(end));
    if (end.kind != EndKind::done) EndFailedRun(console, end, hatching);
    EndRunLog(console, log, command, config, hatched, left, end);
    return end.code;
  }
  // The hatch is whole and stays so: a console or log that fails now, or memory, changes nothing
  // of it.
  CommitPublication(publication);
  EndRunLog(console, log, command, config, hatched, {}, end);
  try {
    // Hatched whatever the console says now: the exit code tells.
    static_cast<void>(host::ConsoleWriteLine(console.state, std::string(kOutcome) + "Bye..."));
  } catch (...) {
  }
  return 0;
}

}  // namespace zadazi
