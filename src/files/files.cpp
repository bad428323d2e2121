// File services: free names, whole-file publishing and the move into the outbound.
#include "files/files.h"

#include <vector>

namespace zadazi {

namespace {

constexpr std::size_t kBlockSize = 1024 * 1024;
// Large enough to keep the copy at the disk's speed, small enough to notice an interrupt soon.
constexpr std::size_t kKernelCopyStep = 16 * 1024 * 1024;
constexpr std::size_t kMaxSubject = 71;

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

// The number a name of this kind was made from, 0 for any other name.
int NumberOfName(NameKind kind, std::string_view name) {
  const std::string_view prefix = kind == NameKind::tic ? "ZV12" : "";
  const std::string_view suffix = kind == NameKind::tic ? ".tic" : ".msg";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return 0;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 5) return 0;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLastNameNumber || NumberedName(kind, number) != name) return 0;
  return number;
}

// Which numbers are taken in dir, from one reading of it; entry n is number n.
std::vector<bool> TakenNumbers(NameKind kind, const std::string& dir, int from) {
  const host::NamesResult listed = host::ListNames(dir);
  if (listed.error != host::kOk) {
    EndOpenLine();
    PrintLine(std::string(kProblem) + DirectoryProblem(kind == NameKind::tic ? "OUTBOUND" : "NETMAIL", dir, listed.error));
    FailRun(host::kFileNotOpen, SearchOperation(kind), dir + NumberedName(kind, from));
  }
  std::vector<bool> taken(kLastNameNumber + 1, false);
  for (const std::string& name : listed.names) taken[static_cast<std::size_t>(NumberOfName(kind, name))] = true;
  return taken;
}

// The first free number from `from` on, 0 when there is none.
int FirstFree(const std::vector<bool>& taken, int from) {
  for (int number = from; number <= kLastNameNumber; ++number) {
    if (!taken[static_cast<std::size_t>(number)]) return number;
  }
  return 0;
}

[[noreturn]] void NoFreeName(NameKind kind, const std::string& dir) {
  Refuse("No free name for " + std::string(kind == NameKind::tic ? "a TIC file" : "a message") + " in " + dir);
}

}  // namespace

FreeName FindFreeName(NameKind kind, const std::string& dir, int from) {
  const int number = FirstFree(TakenNumbers(kind, dir, from), from);
  if (number == 0) NoFreeName(kind, dir);
  return {number, NumberedName(kind, number)};
}

void FindFreeNames(HatchJob& job, const HatchConfig& config) {
  const FreeName tic = FindFreeName(NameKind::tic, config.outboundDir.str(), 1);
  job.ticNumber = tic.number;
  job.ticName = tic.name;
  const std::string& netmailDir = config.netmailDir.str();
  const std::vector<bool> taken = TakenNumbers(NameKind::message, netmailDir, 1);
  job.fileAttachNumber = FirstFree(taken, 1);
  if (job.fileAttachNumber == 0) NoFreeName(NameKind::message, netmailDir);
  job.ticAttachNumber = FirstFree(taken, job.fileAttachNumber + 1);
  if (job.ticAttachNumber == 0) NoFreeName(NameKind::message, netmailDir);
}

// ---- Publishing -----------------------------------------------------------------------------

namespace {

// A new file in the target directory that no tosser or mailer can see before it is published.
// Whatever is not published is gone when the scope ends, whether the run goes on or unwinds.
struct TempFile {
  host::UnnamedFile unnamed;
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { host::DiscardUnnamedFile(unnamed); }
};

host::ErrorNumber CreateTemp(TempFile& temp, const std::string& dir) {
  host::UnnamedResult created = host::CreateUnnamedFile(dir);
  temp.unnamed = created.unnamed;
  return created.error;
}

// Writes and flushes the temporary file; failures end the run naming finalPath.
void FinishTemp(TempFile& temp, std::string_view bytes, std::string_view operation, const std::string& finalPath) {
  Guard(host::WriteAll(temp.unnamed.file, bytes), operation, finalPath);
  Guard(host::FlushToDisk(temp.unnamed.file), operation, finalPath);
}

}  // namespace

FreeName PublishNumbered(NameKind kind, const std::string& dir, std::string_view bytes, FreeName candidate,
                         std::string_view operation) {
  TempFile temp;
  Guard(CreateTemp(temp, dir), operation, dir + candidate.name);
  FinishTemp(temp, bytes, operation, dir + candidate.name);
  for (;;) {
    const host::ErrorNumber linked = host::PublishFile(temp.unnamed, dir + candidate.name);
    if (linked == host::kOk) break;
    if (linked != host::kFileExists) FailRun(linked, operation, dir + candidate.name);
    candidate = FindFreeName(kind, dir, candidate.number + 1);
  }
  NoteWritten(dir + candidate.name);
  Guard(host::FlushDirectory(dir), operation, dir);
  return candidate;
}

// ---- Checks and the move --------------------------------------------------------------------

namespace {

std::string OutboundCopyPath(const HatchJob& job, const HatchConfig& config) {
  return config.outboundDir.str() + job.fileName.str();
}

bool IsAlreadyInOutbound(const HatchJob& job, const HatchConfig& config) {
  return host::SameFile(job.filePath.str(), OutboundCopyPath(job, config));
}

[[noreturn]] void RefuseWaitingFile(const std::string& copy) {
  Refuse("A different file " + Quoted(copy) + " is waiting in the outbound directory; remove it first");
}

void CheckSubject(const std::string& subject, std::size_t maxLength) {
  if (subject.size() > maxLength) {
    Refuse("Path too long for a file-attach subject (" + IntToStr(static_cast<int>(maxLength)) +
           " characters at most): " + Quoted(subject));
  }
  // A file-attach subject is a list of files separated by blanks or commas.
  if (subject.find_first_of(" ,") != std::string::npos) {
    Refuse("A file-attach subject can't carry a path with a blank or a comma: " + Quoted(subject));
  }
}

}  // namespace

std::string FileAttachSubject(const HatchJob& job, const HatchConfig& config) {
  if (!job.killAfterSend || IsAlreadyInOutbound(job, config)) return job.filePath.str();
  return OutboundCopyPath(job, config);
}

std::string TicAttachSubject(const HatchJob& job, const HatchConfig& config) {
  return config.outboundDir.str() + job.ticName.str();
}

void CheckBeforeWriting(const HatchJob& job, const HatchConfig& config) {
  CheckSubject(FileAttachSubject(job, config), kMaxPath);
  CheckSubject(TicAttachSubject(job, config), kMaxSubject);
  if (!job.killAfterSend || IsAlreadyInOutbound(job, config)) return;
  const host::IdentityResult source = host::IdentityOfPath(job.filePath.str());
  if (source.error == host::kOk && source.identity.isSymbolicLink) {
    Refuse("A symbolic link can't be moved with -k: " + Quoted(job.filePath.view()));
  }
  const std::string copy = OutboundCopyPath(job, config);
  const host::ErrorNumber probe = host::ProbeName(copy);
  if (probe == host::kOk) RefuseWaitingFile(copy);
  if (probe != host::kFileNotFound) FailRun(probe, "MoveToOutbound", copy);
}

void CheckFileUnchanged(const HatchJob& job, const std::string& path) {
  const host::IdentityResult now = host::IdentityOfPath(path);
  if (now.error == host::kOk && host::UnchangedFile(now.identity, job.hashedIdentity)) return;
  Refuse(Quoted(path) + " changed while it was being hatched");
}

namespace {

// Ends the run after a failed copy: the source stays, the incomplete copy is gone (TempFile).
[[noreturn]] void CopyFailed(const std::string& source, host::ErrorNumber error) {
  EndOpenLine();
  PrintLine(std::string(kProblem) + "Error copying " + Quoted(source));
  PrintLine(std::string(kOutcome) + "Exiting.");
  EndRun(error);
}

void CheckCopy(host::ErrorNumber error, const std::string& source) {
  if (error != host::kOk) CopyFailed(source, error);
}

// Copies what is left of source into temp in blocks through this process.
std::uint64_t CopyByBlocks(TempFile& temp, host::File source, const std::string& sourcePath) {
  std::vector<char> block(kBlockSize);
  std::uint64_t copied = 0;
  Progress progress = StartProgress(source);
  for (;;) {
    CheckInterrupt();
    const host::ReadResult read = host::ReadSome(source, block);
    CheckCopy(read.error, sourcePath);
    if (read.count == 0) return copied;
    CheckCopy(host::WriteAll(temp.unnamed.file, std::string_view(block.data(), read.count)), sourcePath);
    copied += read.count;
    AdvanceProgress(progress, read.count);
  }
}

// Copies every byte of source into temp, inside the operating system where it can.
std::uint64_t CopyBytes(TempFile& temp, host::File source, const std::string& sourcePath) {
  std::uint64_t copied = 0;
  for (;;) {
    CheckInterrupt();
    const host::ReadResult step = host::CopyFileRange(source, temp.unnamed.file, kKernelCopyStep);
    if (step.error == host::kNotSameDevice) return copied + CopyByBlocks(temp, source, sourcePath);
    CheckCopy(step.error, sourcePath);
    if (step.count == 0) return copied;
    copied += step.count;
  }
}

// Puts a copy of the source under dest, never replacing a file there; the copy keeps the
// source's permissions and modification time.
void CopyFile(const HatchJob& job, const std::string& source, const std::string& dest, const std::string& outboundDir) {
  host::OpenResult opened = host::OpenForReading(source);
  CheckCopy(opened.error, source);
  struct Closer {
    host::File& file;
    ~Closer() { host::CloseFile(file); }
  } closer{opened.file};
  const host::IdentityResult identity = host::IdentityOfFile(opened.file);
  CheckCopy(identity.error, source);
  if (!host::UnchangedFile(identity.identity, job.hashedIdentity)) CheckFileUnchanged(job, source);
  TempFile temp;
  CheckCopy(CreateTemp(temp, outboundDir), source);
  if (CopyBytes(temp, opened.file, source) != identity.identity.size) CopyFailed(source, host::kDiskWriteError);
  CheckCopy(host::CopyModeAndTime(temp.unnamed.file, identity.identity), source);
  CheckCopy(host::FlushToDisk(temp.unnamed.file), source);
  const host::ErrorNumber published = host::PublishFile(temp.unnamed, dest);
  if (published == host::kFileExists) RefuseWaitingFile(dest);
  CheckCopy(published, source);
  NoteWritten(dest);
}

}  // namespace

MoveKind MoveToOutbound(HatchJob& job, const HatchConfig& config) {
  if (!job.killAfterSend) return MoveKind::none;
  if (IsAlreadyInOutbound(job, config)) {
    PrintLine(std::string(kOutcome) + Quoted(job.filePath.view()) + " is already in the outbound directory");
    return MoveKind::none;
  }
  const std::string source = job.filePath.str();
  const std::string dest = OutboundCopyPath(job, config);
  Print(std::string(kStep) + "Copying " + std::to_string(job.hashedIdentity.size) + " bytes - ");
  // A second name on the file costs no copy and no space; across file systems it is copied.
  const host::ErrorNumber linked = host::HardLinkNoReplace(source, dest);
  MoveKind kind = MoveKind::linked;
  if (linked == host::kOk) {
    NoteWritten(dest);
    // Read through the path it was hashed by: another drive letter of the same volume may
    // show another volume serial.
    CheckFileUnchanged(job, source);
    if (!host::LinkedFile(source, dest)) Refuse(Quoted(dest) + " changed while it was being hatched");
  } else if (linked == host::kNotSameDevice) {
    CopyFile(job, source, dest, config.outboundDir.str());
    kind = MoveKind::copied;
  } else if (linked == host::kFileExists) {
    RefuseWaitingFile(dest);
  } else {
    CopyFailed(source, linked);
  }
  CheckCopy(host::FlushDirectory(config.outboundDir.str()), source);
  job.sourcePath = source;
  job.filePath = dest;
  return kind;
}

void EraseMovedSource(const HatchJob& job) {
  if (job.sourcePath.empty()) return;
  if (host::EraseFile(job.sourcePath.str()) != host::kOk) {
    PrintLine(std::string(kProblem) + "Can't delete " + Quoted(job.fileName.view()));
  }
}

}  // namespace zadazi
