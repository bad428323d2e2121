// The checks before anything is written (subjects, the move's plan, room), the move of the file into
// the outbound with -k, and the erasing of its old name after the hatch.
#include "files/files.h"
#include "files/shared_refusals.h"
#include "host/clock.h"
#include "host/file_system.h"

#include <memory>
#include <span>
#include <vector>

namespace zadazi {

namespace {

std::string OutboundCopyPath(const HatchCommand& command, const HatchConfig& config) {
  return config.outboundDir.str() + command.fileName.str();
}

}  // namespace

namespace {

// Why a subject could not name its file whole, or empty when it can.
std::string SubjectProblem(const std::string& subject, std::size_t maxLength) {
  if (subject.size() > maxLength) {
    return "Path too long for a file-attach subject (" + IntToStr(static_cast<int>(maxLength)) +
           " characters at most): " + Quoted(subject);
  }
  // A file-attach subject is a list of files separated by blanks or commas.
  if (subject.find_first_of(" ,") != std::string::npos) {
    return "A file-attach subject can't carry a path with a blank or a comma: " + Quoted(subject);
  }
  return std::string();
}

// The subject of the file-attach message: the file where it is, or with -k its copy in the
// outbound directory. Without -k, a path the subject cannot carry may still be hatched with
// it, and the line says so.
void CheckFileAttachSubject(Console& console, const HatchCommand& command, const std::string& dest, bool moves) {
  const std::string problem = SubjectProblem(moves ? dest : command.filePath.str(), kMaxPath);
  if (problem.empty()) return;
  // A destination that cannot be looked up (mostly: not there) is no name of the file.
  const bool movingWouldFit = !command.killAfterSend && SubjectProblem(dest, kMaxPath).empty() &&
                              !host::SameFile(command.filePath.str(), dest).same;
  Refuse(console, problem + (movingWouldFit ? "; -k would move the file to " + Quoted(dest) + ", which fits" : ""));
}

}  // namespace

void CheckSubject(Console& console, const std::string& subject, std::size_t maxLength) {
  const std::string problem = SubjectProblem(subject, maxLength);
  if (!problem.empty()) Refuse(console, problem);
}

void CheckTicSubject(Console& console, const HatchConfig& config, const FreeName& tic) {
  const std::string subject = TicAttachSubject(config, tic);
  // From ZV1210000.tic on, names are a character longer: the outbound's path is what no longer fits.
  if (subject.size() > kMaxTicSubject) {
    const std::size_t over = subject.size() - kMaxTicSubject;
    Refuse(console, "The OUTBOUND directory " + Quoted(config.outboundDir.view()) + " is " +
                        IntToStr(static_cast<int>(over)) + (over == 1 ? " character" : " characters") +
                        " too long for the TIC-attach subject of " + tic.name + " (" +
                        IntToStr(static_cast<int>(kMaxTicSubject)) + " characters at most); an OUTBOUND of at most " +
                        IntToStr(static_cast<int>(kMaxTicSubject - kMaxTicName)) +
                        " characters takes every TIC name, or let the mailer send the TIC files waiting there");
  }
  CheckSubject(console, subject, kMaxTicSubject);
}

std::string FileAttachSubject(const HatchCommand& command, const MovePlan& plan) {
  return plan.kind == MoveKind::none ? command.filePath.str() : plan.dest;
}

std::string TicAttachSubject(const HatchConfig& config, const FreeName& tic) {
  return config.outboundDir.str() + tic.name;
}

MovePlan CheckBeforeWriting(Console& console, const HatchCommand& command, const HatchConfig& config,
                            const FreeNames& names) {
  MovePlan plan;
  const std::string dest = OutboundCopyPath(command, config);
  // A destination that cannot be looked up is no name of the file; a source that cannot is
  // refused by the reading.
  const bool moves = command.killAfterSend && !host::SameFile(command.filePath.str(), dest).same;
  CheckFileAttachSubject(console, command, dest, moves);
  CheckTicSubject(console, config, names.tic);
  if (!moves) return plan;
  const host::IdentityResult source = host::IdentityOfPath(command.filePath.str());
  if (source.error == host::kOk && source.identity.isSymbolicLink) {
    Refuse(console, "A symbolic link can't be moved with -k: " + Quoted(command.filePath.view()));
  }
  const host::ErrorNumber probe = host::ProbeName(dest);
  if (probe == host::kOk) RefuseWaitingFile(console, dest, command.filePath.str());
  if (probe != host::kFileNotFound) FailRun(console, probe, "MoveToOutbound", dest);
  plan.dest = dest;
  const bool linkable = source.error == host::kOk && host::MayHardLink(source.identity, config.outboundDir.str());
  plan.kind = linkable ? MoveKind::linked : MoveKind::copied;
  return plan;
}

void CheckFileUnchanged(Console& console, const host::FileIdentity& hashed, const std::string& path,
                        std::int64_t ownChangesUntil) {
  const host::IdentityResult now = host::IdentityOfPath(path);
  if (now.error == host::kOk && host::UnchangedSince(now.identity, hashed, ownChangesUntil)) return;
  Refuse(console, Quoted(path) + " changed while it was being hatched");
}

namespace {

void CheckCopy(Console& console, host::ErrorNumber error, const std::string& source) {
  if (error != host::kOk) CopyFailed(console, source, error);
}

}  // namespace

void RefuseChanged(Console& console, const std::string& path) {
  Refuse(console, Quoted(path) + " changed while it was being hatched");
}

MovePlan StartMove(Console& console, const MovePlan& checked, const HatchConfig& config, const std::string& source,
                   Publication& publication) {
  MovePlan plan = checked;
  if (plan.kind == MoveKind::linked) {
    host::UnnamedResult held = host::OpenForLinking(source, config.outboundDir.str());
    if (held.error == host::kOk) {
      plan.ownChangesUntil = host::ChangeClockNanoseconds();
      publication.moved.unnamed = std::move(held.unnamed);
      // Read-only, neither the source name could be erased nor the outbound name by the mailer
      // once it has sent the file; an undo makes the file read-only again.
      const std::string& hidden = publication.moved.unnamed.tempPath;
      if (!hidden.empty() && host::ClearReadOnly(hidden)) publication.readOnlyAgain = source;
      return plan;
    }
    // Refused (protected hard links, a file of another user, no hard links): a copy instead.
    if (held.error != host::kNotSameDevice) FailRun(console, held.error, "MoveToOutbound", plan.dest);
    plan.kind = MoveKind::copied;
  }
  if (plan.kind != MoveKind::copied) return plan;
  host::UnnamedResult created = host::CreateUnnamedFile(config.outboundDir.str());
  if (created.error != host::kOk) CopyFailed(console, source, created.error);
  publication.moved.unnamed = std::move(created.unnamed);
  return plan;
}

namespace {

// A file sent from where it is, or under its second name: its data on disk before a message
// names it.
void FlushSentFile(Console& console, const MovePlan& plan, const std::string& source) {
  Guard(console, host::FlushFileData(source), plan.kind == MoveKind::linked ? "MoveToOutbound" : "FlushFile", source);
}

}  // namespace

void FinishMove(Console& console, const MovePlan& plan, Publication& publication, const host::FileIdentity& hashed,
                const HatchCommand& command) {
  const std::string& source = command.filePath.str();
  host::UnnamedFile& moved = publication.moved.unnamed;
  // The second name is given to the file held since before the CRC: it must be the one hashed.
  // (By the file id alone: another drive letter of one volume may show another volume serial.)
  if (plan.kind == MoveKind::linked && moved.inode != hashed.inode) RefuseChanged(console, source);
  if (plan.kind == MoveKind::none) {
    if (command.killAfterSend) {
      PrintLine(console,
                std::string(kOutcome) + Quoted(command.filePath.view()) + " is already in the outbound directory");
    }
    FlushSentFile(console, plan, source);
    return;
  }
  // The line is up while the data goes to disk, which for a file just written takes its time.
  Print(console, std::string(kStep) + "Copying " + std::to_string(hashed.size) + " bytes - ");
  if (plan.kind == MoveKind::copied) {
    CheckCopy(console, host::CopyModeAndTime(moved.file, hashed), source);
    CheckCopy(console, host::FlushToDisk(moved.file), source);
  } else {
    FlushSentFile(console, plan, source);
  }
  PrintLine(console, "Done.");
}


void EraseMovedSource(Console& console, const MovePlan& plan, const HatchCommand& command) {
  if (plan.kind == MoveKind::none) return;
  if (const host::ErrorNumber erased = host::EraseFile(command.filePath.str()); erased != host::kOk) {
    PrintLine(console, std::string(kProblem) + "Can't delete " + Quoted(command.fileName.view()) + ": " +
                           WhyNotErased(erased) + "; the copy in the outbound is sent, delete this one yourself");
  }
}

}  // namespace zadazi
