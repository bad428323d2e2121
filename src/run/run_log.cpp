// The run's log: a start line and an end line per run, each appended with one write.
#include "run/run_log.h"
#include "host/clock.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/file_system.h"
#include "host/interrupts.h"
#include "host/process.h"

#include <array>

namespace zadazi {

namespace {

constexpr char kHatchMark = '+';
constexpr char kFailureMark = '!';

std::string_view MonthName(int month) {
  constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[static_cast<std::size_t>(month - 1)] : "???";
}

// What an exit code means, for a run that did not hatch.
std::string_view ExitMeaning(int exitCode) {
  switch (exitCode) {
    case 1:
      return "refused";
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
  return host::WriteAll(log.file, LogLine(mark, host::ReadClock(), host::ProcessId(), shown));
}

std::string OpenProblem(const std::string& path, host::ErrorNumber error) {
  if (error == host::kAccessDenied && host::KindOfPath(path) == host::PathKind::directory) return "it is a directory";
  switch (error) {
    case host::kFileNotFound:
    case host::kPathNotFound:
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

std::string HatchedText(const HatchCommand& command, const HatchConfig& config, const HatchRecord& hatched) {
  return "hatched, area " + command.areaTag.str() + ", file " + ShownPath(hatched.sentPath) + ", " +
         std::to_string(hatched.size) + " bytes, CRC " + hatched.crcText + ": " +
         ShownPath(config.outboundDir.str() + hatched.ticName) + ", messages " +
         std::to_string(hatched.fileAttachNumber) + " and " + std::to_string(hatched.ticAttachNumber) + " in " +
         ShownPath(config.netmailDir.view());
}

std::string FailedText(const Console& console, int exitCode) {
  const std::string how = host::PendingInterrupt() != 0 ? std::string("interrupted")
                                                        : "failed (" + std::string(ExitMeaning(exitCode)) + ")";
  std::string why = FirstProblem(console).empty() ? std::string() : ": " + FirstProblem(console);
  if (why.ends_with('.')) why.pop_back();  // the runtime error line's full stop
  return how + ", exit code " + std::to_string(exitCode) + why + "; undone, nothing of it is left";
}

}  // namespace

std::string LogLine(char mark, const host::ClockReading& clock, unsigned long processId, std::string_view text) {
  std::string line(1, mark);
  line += ' ';
  line += TwoDigits(clock.day) + " " + std::string(MonthName(clock.month)) + " " + TwoDigits(clock.hour) + ":" +
          TwoDigits(clock.minute) + ":" + TwoDigits(clock.second);
  line += " [" + std::to_string(processId) + "] ";
  line += text;
  line += host::TextLineEnd();
  return line;
}

RunLog StartRunLog(Console& console, const HatchConfig& config, const HatchCommand& command) {
  RunLog log;
  if (config.logPath.empty()) return log;
  log.path = config.logPath;
  log.coding = console.state.coding;
  const host::OpenResult opened = host::OpenOrCreateForAppending(log.path);
  if (opened.error != host::kOk) {
    Refuse(console, "The log " + Quoted(log.path) + " (LOG in " + std::string(kConfigFileName) +
           ") can't be opened: " + OpenProblem(log.path, opened.error));
  }
  log.file = opened.file;
  ForgetProblems(console);
  const host::ErrorNumber written = AppendLine(log, kHatchMark, StartText(command));
  if (written != host::kOk) {
    host::CloseFile(log.file);
    Refuse(console, "The log " + Quoted(log.path) + " can't be written (error " + std::to_string(written) + ")");
  }
  return log;
}

void EndRunLog(Console& console, RunLog& log, const HatchCommand& command, const HatchConfig& config,
               const HatchRecord& hatched, int exitCode) {
  if (log.file.handle == -1) return;
  const host::ErrorNumber written = exitCode == 0 ? AppendLine(log, kHatchMark, HatchedText(command, config, hatched))
                                                  : AppendLine(log, kFailureMark, FailedText(console, exitCode));
  const host::ErrorNumber closed = host::CloseFile(log.file);
  const host::ErrorNumber error = written != host::kOk ? written : closed;
  if (error == host::kOk) return;
  // The run is over either way; the console may be gone as well.
  host::ConsoleWriteLine(console.state, std::string(kProblem) + "The log " + Quoted(log.path) +
                                            " can't be written (error " + std::to_string(error) +
                                            "); the run's end is not in it");
}

}  // namespace zadazi
