// The run's log: a start line and an end line per run, each appended with one write.
#include "run/run_log.h"
#include "host/clock.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/file_system.h"
#include "host/interrupts.h"
#include "host/process.h"

#include <array>
#include <string>
#include <vector>

namespace zadazi {

namespace {

// A start line and a hatched run's end line carry '+', only a failed run's end line '!'.
constexpr char kHatchMark = '+';
constexpr char kFailureMark = '!';

// What the exit code of a failed operation, its error number, means.
std::string_view ErrorMeaning(int exitCode) {
  switch (exitCode) {
    case host::kFileNotFound:
      return "file not found";
    case host::kPathNotFound:
      return "path not found";
    case host::kTooManyOpenFiles:
      return "too many open files";
    case host::kAccessDenied:
      return "access denied";
    case host::kSharingViolation:
      return "a file in use by another program";
    case host::kDiskReadError:
      return "read error";
    case host::kDiskWriteError:
      return "write error or full disk";
    case host::kFileNotOpen:
      return "a directory that can't be searched, or a console that is gone";
    default:
      return "failed";
  }
}

// The text as the console shows it: paths as bytes (escaped where they would steer a
// terminal), tags and other program texts in the console's code set.
host::ErrorNumber AppendLine(RunLog& log, char mark, std::string_view text) {
  const std::string shown = host::ConsoleBytes(text, log.coding);
  // The clock is read for each line, so the end line shows when the run ended, not the time that
  // dates the messages.
  return host::WriteAll(log.file, LogLine(mark, host::ReadClock(), host::ProcessId(), shown));
}

std::string OpenProblem(const std::string& path, host::ErrorNumber error) {
  // Tested before the switch, which would call a directory merely "access denied".
  if (error == host::kAccessDenied && host::KindOfPath(path) == host::PathKind::directory) return "it is a directory";
  switch (error) {
    case host::kFileNotFound:
    case host::kPathNotFound:
      // Opening creates a missing log, so "not found" can only concern the directory.
      return "its directory does not exist";
    case host::kAccessDenied:
      return "access denied";
    default:
      return "error " + std::to_string(error);
  }
}

std::string StartText(const HatchCommand& command) {
  return "begin, area " + command.areaTag.str() + ", file " + ShownPath(command.filePath.view()) +
         (command.killAfterSend ? ", -k" : "");
}

// Needs the record that HatchFile returns. The directory and the TIC name are joined with nothing
// between, so outboundDir has to end in its separator.
std::string HatchedText(const HatchCommand& command, const HatchConfig& config, const HatchRecord& hatched) {
  return "hatched, area " + command.areaTag.str() + ", file " + ShownPath(hatched.sentPath) + ", " +
         std::to_string(hatched.size) + " bytes, CRC " + hatched.crcText + ": " +
         ShownPath(config.outboundDir.str() + hatched.ticName) + ", messages " +
         std::to_string(hatched.fileAttachNumber) + " and " + std::to_string(hatched.ticAttachNumber) + " in " +
         ShownPath(config.netmailDir.view());
}

// How a run that did not hatch ended.
std::string HowItEnded(const RunEnd& end) {
  switch (end.kind) {
    case EndKind::refused:
      return "failed (refused)";
    case EndKind::failedOperation:
      return "failed (" + std::string(ErrorMeaning(end.code)) + ")";
    case EndKind::signal:
      return "interrupted";
    case EndKind::outOfMemory:
      return "failed (out of memory)";
    case EndKind::unexpectedError:
      return "failed (an unexpected error)";
    case EndKind::done:
      break;
  }
  return "ended";
}

std::string FailedText(const RunEnd& end, const std::vector<std::string>& left) {
  // A closed terminal fails the console's reads and writes before its hang-up signal arrives, if
  // it arrives at all: told apart from a full disk, and its reason only says the console is gone.
  const bool hungUp = (end.kind == EndKind::signal && host::IsHangUp(end.code - kSignalCodeBase)) ||
                      host::ConsoleHungUp();
  std::string text = hungUp ? std::string("hung up (the terminal was closed)") : HowItEnded(end);
  text += ", exit code " + std::to_string(end.code);
  if (!hungUp && !end.reason.empty()) text += ": " + end.reason;
  std::string undone = "; undone, nothing of it is left";
  if (!left.empty()) {
    undone = "; undone, but not all of it";
    for (const std::string& problem : left) undone += ": " + problem;
  }
  return text + undone;
}

// ---- Where a log may lie ------------------------------------------------------------------

// The directories a path lies in, the nearest first, up to the root.
std::vector<std::string> DirectoriesAbove(const host::PathRules& rules, std::string_view path) {
  std::vector<std::string> dirs;
  std::string dir = host::SplitPath(rules, path).dir;
  while (!dir.empty() && host::IsSeparator(rules, dir.back()) && (dirs.empty() || dir.size() < dirs.back().size())) {
    dirs.push_back(dir);
    dir = host::SplitPath(rules, std::string_view(dir).substr(0, dir.size() - 1)).dir;
  }
  return dirs;
}

[[noreturn]] void RefuseLog(Console& console, const std::string& path, std::string_view why) {
  Refuse(console, "The log " + Quoted(path) + " (LOG in " + std::string(kConfigFileName) + ") " + std::string(why));
}

// The tosser takes every file of the netmail directory for a message, the mailer the outbound's
// for what it sends: a log there, or below (a link there from elsewhere included), would be
// sent or taken as one. Judged by the directories themselves, whatever path names them.
void RefuseLogInMailDirectories(Console& console, const HatchConfig& config, const host::PathRules& rules,
                                const std::string& path) {
  const struct {
    std::string_view key;
    const std::string& dir;
  } mailDirs[] = {{"NETMAIL", config.netmailDir.str()}, {"OUTBOUND", config.outboundDir.str()}};
  for (const std::string& dir : DirectoriesAbove(rules, path)) {
    const host::IdentityResult above = host::IdentityOfPath(dir);
    if (above.error != host::kOk) continue;
    for (const auto& mail : mailDirs) {
      const host::IdentityResult mailDir = host::IdentityOfPath(mail.dir);
      if (mailDir.error != host::kOk || !host::SameFileIdentity(above.identity, mailDir.identity)) continue;
      RefuseLog(console, path, "lies in the " + std::string(mail.key) + " directory " + Quoted(mail.dir) +
                                   ", where the tosser and the mailer take every file for theirs; give it a place "
                                   "outside NETMAIL and OUTBOUND");
    }
  }
}

std::string WhyNotALog(host::LogRefusal refusal, const std::string& path) {
  switch (refusal) {
    case host::LogRefusal::symbolicLink:
      return "is a symbolic link, which may lead to any file; give the path of the log itself";
    case host::LogRefusal::notRegularFile:
      return host::KindOfPath(path) == host::PathKind::directory
                 ? "is a directory"
                 : "is not a regular file (a device, a pipe or a socket); give the path of a file";
    case host::LogRefusal::anotherUsersFile:
      return "belongs to another user: run as root, Zadazi appends only to root's own files";
    case host::LogRefusal::none:
      break;
  }
  return std::string();
}

}  // namespace

std::string LogLine(char mark, const host::ClockReading& clock, unsigned long processId, std::string_view text) {
  std::string line(1, mark);
  line += ' ';
  line += TwoDigits(clock.day) + " " + std::string(MonthAbbreviation(clock.month)) + " " + TwoDigits(clock.hour) + ":" +
          TwoDigits(clock.minute) + ":" + TwoDigits(clock.second);
  line += " [" + std::to_string(processId) + "] ";
  line += text;
  line += host::TextLineEnd();
  return line;
}

RunLog StartRunLog(Console& console, const HatchConfig& config, const HatchCommand& command,
                   const host::PathRules& rules) {
  RunLog log;
  if (config.logPath.empty()) return log;
  log.path = config.logPath;
  log.coding = console.state.coding;
  RefuseLogInMailDirectories(console, config, rules, log.path);
  const host::LogOpenResult opened = host::OpenLogForAppending(log.path);
  if (opened.error != host::kOk) {
    RefuseLog(console, log.path, "can't be opened: " + OpenProblem(log.path, opened.error));
  }
  if (opened.refusal != host::LogRefusal::none) RefuseLog(console, log.path, WhyNotALog(opened.refusal, log.path));
  log.file = opened.file;
  // Its own lines would go out in the file, after its CRC was taken.
  const host::IdentityResult hatched = host::IdentityOfPath(command.filePath.str());
  if (hatched.error == host::kOk && host::SameFileIdentity(hatched.identity, opened.identity)) {
    static_cast<void>(host::CloseFile(log.file));  // nothing was written to it
    RefuseLog(console, log.path, "is the file being hatched; give the log a file of its own");
  }
  // Made now, while there is memory: a report that needs none, should it run out at the end.
  log.noMemoryLine = host::ConsoleBytes(std::string(kProblem) + "The log " + Quoted(log.path) +
                                            " can't be written (no memory left); the run's end is not in it",
                                        log.coding);
  const host::ErrorNumber written = AppendLine(log, kHatchMark, StartText(command));
  if (written != host::kOk) {
    static_cast<void>(host::CloseFile(log.file));  // the failed write is what the refusal tells
    Refuse(console, "The log " + Quoted(log.path) + " can't be written (error " + std::to_string(written) + ")");
  }
  return log;
}

void EndRunLog(Console& console, RunLog& log, const HatchCommand& command, const HatchConfig& config,
               const HatchRecord& hatched, const std::vector<std::string>& left, const RunEnd& end) noexcept {
  if (log.file.handle == -1) return;
  host::ErrorNumber error = host::kOk;
  try {
    error = end.kind == EndKind::done ? AppendLine(log, kHatchMark, HatchedText(command, config, hatched))
                                      : AppendLine(log, kFailureMark, FailedText(end, left));
  } catch (...) {
    // No memory for the line: said with the line made at the start, which needs none.
    static_cast<void>(host::CloseFile(log.file));  // the line below says the log lacks the end
    (void)host::ConsoleWriteLineBytes(log.noMemoryLine);
    return;
  }
  const host::ErrorNumber closed = host::CloseFile(log.file);
  if (error == host::kOk) error = closed;
  if (error == host::kOk) return;
  // The run is over either way; the console may be gone as well.
  try {
    static_cast<void>(host::ConsoleWriteLine(console.state, std::string(kProblem) + "The log " + Quoted(log.path) +
                                                                " can't be written (error " + std::to_string(error) +
                                                                "); the run's end is not in it"));
  } catch (...) {
    (void)host::ConsoleWriteLineBytes(log.noMemoryLine);
  }
}

}  // namespace zadazi
