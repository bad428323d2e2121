// File services: free names, prepared files and their publishing, and the move into the outbound.
#include "files/files.h"
#include "host/file_system.h"

#include <memory>
#include <span>
#include <vector>

namespace zadazi {

namespace {

constexpr std::size_t kBlockSize = 1024 * 1024;

}  // namespace

// ---- Free names -----------------------------------------------------------------------------

std::string NumberedName(NameKind kind, int number) {
  const std::string digits = IntToStr(number);
  if (kind == NameKind::message) return digits + ".msg";
  std::string stem = "ZV12";
  while (stem.size() + digits.size() < 8) stem += '0';
  return stem + digits + ".tic";
}

namespace {

const char* SearchOperation(NameKind kind) { return kind == NameKind::tic ? "NextTicName" : "NextMsgName"; }

// The number a name of this kind was made from, 0 for any other name. With anyCase, names
// that differ only in case count too (a file system that ignores case holds only one of them).
int NumberOfName(NameKind kind, std::string_view name, bool anyCase = false) {
  const std::string shown = anyCase ? UpperCaseText(name) : std::string(name);
  const std::string_view prefix = kind == NameKind::tic ? "ZV12" : "";
  const std::string_view suffix = kind == NameKind::tic ? (anyCase ? ".TIC" : ".tic") : (anyCase ? ".MSG" : ".msg");
  if (!shown.starts_with(prefix) || !shown.ends_with(suffix)) return 0;
  const std::string_view digits =
      std::string_view(shown).substr(prefix.size(), shown.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 5) return 0;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLastNameNumber) return 0;
  const std::string made = NumberedName(kind, number);
  return (anyCase ? UpperCaseText(made) : made) == shown ? number : 0;
}

// Which numbers are taken in dir, from one reading of it; entry n is number n.
std::vector<bool> TakenNumbers(Console& console, NameKind kind, const std::string& dir, int from,
                               std::string_view avoid) {
  const host::NamesResult listed = host::ListNames(dir);
  if (listed.error != host::kOk) {
    EndOpenLine(console);
    PrintLine(console, std::string(kProblem) +
                           DirectoryProblem(kind == NameKind::tic ? "OUTBOUND" : "NETMAIL", dir, listed.error));
    FailRun(console, host::kFileNotOpen, SearchOperation(kind), dir + NumberedName(kind, from));
  }
  // The one reading of the directory also finds what runs killed outright left there.
  host::RemoveTempFilesOfEndedRuns(dir, listed.names);
  std::vector<bool> taken(kLastNameNumber + 1, false);
  for (const std::string& name : listed.names) taken[static_cast<std::size_t>(NumberOfName(kind, name))] = true;
  taken[static_cast<std::size_t>(NumberOfName(kind, avoid, true))] = true;
  return taken;
}

// The first free number from `from` on, 0 when there is none.
int FirstFree(const std::vector<bool>& taken, int from) {
  for (int number = from; number <= kLastNameNumber; ++number) {
    if (!taken[static_cast<std::size_t>(number)]) return number;
  }
  return 0;
}

[[noreturn]] void NoFreeName(Console& console, NameKind kind, const std::string& dir) {
  Refuse(console, "No free name for " + std::string(kind == NameKind::tic ? "a TIC file" : "a message") + " in " + dir);
}

FreeName NamedNumber(NameKind kind, int number) { return {number, NumberedName(kind, number)}; }

}  // namespace

FreeName FindFreeName(Console& console, NameKind kind, const std::string& dir, int from, std::string_view avoid) {
  const int number = FirstFree(TakenNumbers(console, kind, dir, from, avoid), from);
  if (number == 0) NoFreeName(console, kind, dir);
  return NamedNumber(kind, number);
}

FreeNames FindFreeNames(Console& console, const HatchConfig& config, std::string_view movedName) {
  FreeNames names;
  names.tic = FindFreeName(console, NameKind::tic, config.outboundDir.str(), 1, movedName);
  const std::string& netmailDir = config.netmailDir.str();
  const std::vector<bool> taken = TakenNumbers(console, NameKind::message, netmailDir, 1, {});
  const int fileAttach = FirstFree(taken, 1);
  if (fileAttach == 0) NoFreeName(console, NameKind::message, netmailDir);
  const int ticAttach = FirstFree(taken, fileAttach + 1);
  if (ticAttach == 0) NoFreeName(console, NameKind::message, netmailDir);
  names.fileAttach = NamedNumber(NameKind::message, fileAttach);
  names.ticAttach = NamedNumber(NameKind::message, ticAttach);
  return names;
}

// ---- Prepared files -------------------------------------------------------------------------

PreparedFile::PreparedFile(PreparedFile&& other) noexcept : unnamed(other.unnamed) {
  other.unnamed = host::UnnamedFile{};
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    host::DiscardUnnamedFile(unnamed);
    unnamed = other.unnamed;
    other.unnamed = host::UnnamedFile{};
  }
  return *this;
}

PreparedFile::~PreparedFile() { host::DiscardUnnamedFile(unnamed); }

PreparedFile CreatePrepared(Console& console, const std::string& dir, std::string_view operation,
                            const std::string& shownPath) {
  host::UnnamedResult created = host::CreateUnnamedFile(dir);
  Guard(console, created.error, operation, shownPath);
  PreparedFile file;
  file.unnamed = created.unnamed;
  return file;
}

PreparedFile PrepareFile(Console& console, const std::string& dir, std::string_view bytes, std::string_view operation,
                         const std::string& shownPath) {
  PreparedFile file = CreatePrepared(console, dir, operation, shownPath);
  Guard(console, host::WriteAll(file.unnamed.file, bytes), operation, shownPath);
  Guard(console, host::FlushToDisk(file.unnamed.file), operation, shownPath);
  return file;
}

FreeName LinkNumbered(Console& console, PreparedFile& file, NameKind kind, const std::string& dir, FreeName candidate,
                      std::string_view operation, WrittenFiles& written, std::string_view avoid) {
  for (;;) {
    if (candidate.number != NumberOfName(kind, avoid, true)) {
      const host::ErrorNumber linked = host::PublishFile(file.unnamed, dir + candidate.name);
      if (linked == host::kOk) break;
      if (linked != host::kFileExists) FailRun(console, linked, operation, dir + candidate.name);
    }
    // Taken meanwhile by another run: the next number, without reading the directory again.
    if (candidate.number >= kLastNameNumber) NoFreeName(console, kind, dir);
    candidate = NamedNumber(kind, candidate.number + 1);
  }
  host::FileIdentity identity;
  identity.device = file.unnamed.device;
  identity.inode = file.unnamed.inode;
  NoteWritten(written, dir + candidate.name, identity);
  return candidate;
}

void ConfirmNamed(Console& console, PreparedFile& file, const std::string& path, std::string_view operation) {
  Guard(console, host::ConfirmPublished(file.unnamed, path), operation, path);
}

// ---- Checks and the move --------------------------------------------------------------------

namespace {

std::string OutboundCopyPath(const HatchCommand& command, const HatchConfig& config) {
  return config.outboundDir.str() + command.fileName.str();
}

[[noreturn]] void RefuseWaitingFile(Console& console, const std::string& copy) {
  Refuse(console, "A different file " + Quoted(copy) + " is waiting in the outbound directory; remove it first");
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
  const bool movingWouldFit =
      !command.killAfterSend && SubjectProblem(dest, kMaxPath).empty() && !host::SameFile(command.filePath.str(), dest);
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
  const bool moves = command.killAfterSend && !host::SameFile(command.filePath.str(), dest);
  CheckFileAttachSubject(console, command, dest, moves);
  CheckTicSubject(console, config, names.tic);
  if (!moves) return plan;
  const host::IdentityResult source = host::IdentityOfPath(command.filePath.str());
  if (source.error == host::kOk && source.identity.isSymbolicLink) {
    Refuse(console, "A symbolic link can't be moved with -k: " + Quoted(command.filePath.view()));
  }
  const host::ErrorNumber probe = host::ProbeName(dest);
  if (probe == host::kOk) RefuseWaitingFile(console, dest);
  if (probe != host::kFileNotFound) FailRun(console, probe, "MoveToOutbound", dest);
  plan.dest = dest;
  const bool linkable = source.error == host::kOk && host::MayHardLink(source.identity, config.outboundDir.str());
  plan.kind = linkable ? MoveKind::linked : MoveKind::copied;
  return plan;
}

void CheckFileUnchanged(Console& console, const host::FileIdentity& hashed, const std::string& path) {
  const host::IdentityResult now = host::IdentityOfPath(path);
  if (now.error == host::kOk && host::UnchangedFile(now.identity, hashed)) return;
  Refuse(console, Quoted(path) + " changed while it was being hatched");
}

PreparedFile StartCopy(Console& console, const MovePlan& plan, const HatchConfig& config, const std::string& source) {
  if (plan.kind != MoveKind::copied) return {};
  host::UnnamedResult created = host::CreateUnnamedFile(config.outboundDir.str());
  if (created.error != host::kOk) CopyFailed(console, source, created.error);
  PreparedFile copy;
  copy.unnamed = created.unnamed;
  return copy;
}

namespace {

void CheckCopy(Console& console, host::ErrorNumber error, const std::string& source) {
  if (error != host::kOk) CopyFailed(console, source, error);
}

void FinishCopy(Console& console, PreparedFile& copy, const host::FileIdentity& hashed, const std::string& source) {
  CheckCopy(console, host::CopyModeAndTime(copy.unnamed.file, hashed), source);
  CheckCopy(console, host::FlushToDisk(copy.unnamed.file), source);
}

// Where the forecast link is refused after all: a copy made now. The file is the one hashed
// when it is opened and still is when the copy is done, as a link's file is checked.
PreparedFile CopyAtPublishing(Console& console, const host::FileIdentity& hashed, const std::string& source,
                              const HatchConfig& config) {
  PreparedFile copy = StartCopy(console, {MoveKind::copied, ""}, config, source);
  host::OpenResult opened = host::OpenForReading(source);
  CheckCopy(console, opened.error, source);
  const host::IdentityResult identity = host::IdentityOfFile(opened.file);
  if (identity.error != host::kOk || !host::UnchangedFile(identity.identity, hashed)) {
    host::CloseFile(opened.file);
    Refuse(console, Quoted(source) + " changed while it was being hatched");
  }
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  for (;;) {
    CheckInterrupt();
    const host::ReadResult read = host::ReadSome(opened.file, std::span<char>(block.get(), kBlockSize));
    const host::ErrorNumber written =
        read.error == host::kOk ? host::WriteAll(copy.unnamed.file, std::string_view(block.get(), read.count))
                                : read.error;
    if (written != host::kOk || read.count == 0) host::CloseFile(opened.file);
    CheckCopy(console, written, source);
    if (read.count == 0) break;
  }
  CheckFileUnchanged(console, hashed, source);
  FinishCopy(console, copy, hashed, source);
  return copy;
}

}  // namespace

void FinishMove(Console& console, const MovePlan& plan, PreparedFile& copy, const host::FileIdentity& hashed,
                const HatchCommand& command) {
  if (!command.killAfterSend) return;
  if (plan.kind == MoveKind::none) {
    PrintLine(console,
              std::string(kOutcome) + Quoted(command.filePath.view()) + " is already in the outbound directory");
    return;
  }
  Print(console, std::string(kStep) + "Copying " + std::to_string(hashed.size) + " bytes - ");
  if (plan.kind == MoveKind::copied) FinishCopy(console, copy, hashed, command.filePath.str());
  PrintLine(console, "Done.");
}

void PublishMove(Console& console, const MovePlan& plan, PreparedFile& copy, const host::FileIdentity& hashed,
                 const HatchCommand& command, const HatchConfig& config, WrittenFiles& written) {
  if (plan.kind == MoveKind::none) return;
  const std::string source = command.filePath.str();
  host::ErrorNumber named = host::kNotSameDevice;
  if (plan.kind == MoveKind::linked) {
    named = host::HardLinkNoReplace(source, plan.dest);
    if (named == host::kOk) {
      written.files.push_back({plan.dest, host::IdentityOfPath(plan.dest), {}});
      // Read-only, neither the source name could be erased nor the outbound name by the mailer
      // once it has sent the file; an undo makes the file read-only again.
      if (host::ClearReadOnly(plan.dest)) written.files.back().readOnlyAgain = source;
      return;
    }
    if (named == host::kNotSameDevice) copy = CopyAtPublishing(console, hashed, source, config);
  }
  if (named == host::kNotSameDevice) named = host::PublishFile(copy.unnamed, plan.dest);
  if (named == host::kFileExists) RefuseWaitingFile(console, plan.dest);
  CheckCopy(console, named, source);
  host::FileIdentity identity;
  identity.device = copy.unnamed.device;
  identity.inode = copy.unnamed.inode;
  NoteWritten(written, plan.dest, identity);
}

void ConfirmMove(Console& console, const MovePlan& plan, const host::FileIdentity& hashed,
                 const HatchCommand& command) {
  if (plan.kind != MoveKind::linked) return;
  // Read through the path it was hashed by: another drive letter of the same volume may show
  // another volume serial.
  const std::string& source = command.filePath.str();
  CheckFileUnchanged(console, hashed, source);
  if (!host::LinkedFile(source, plan.dest)) Refuse(console, Quoted(plan.dest) + " changed while it was being hatched");
}

void EraseMovedSource(Console& console, const MovePlan& plan, const HatchCommand& command) {
  if (plan.kind == MoveKind::none) return;
  if (host::EraseFile(command.filePath.str()) != host::kOk) {
    PrintLine(console, std::string(kProblem) + "Can't delete " + Quoted(command.fileName.view()));
  }
}

}  // namespace zadazi
