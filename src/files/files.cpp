// File services: free names, whole-file publishing and the move into the outbound.
#include "files/files.h"

#include <vector>

namespace zadazi {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr std::size_t kMaxSubject = 71;
constexpr int kTempNameTries = 100;

}  // namespace

// ---- Free names -----------------------------------------------------------------------------

std::string NumberedName(NameKind kind, int number) {
  const std::string digits = IntToStr(number);
  if (kind == NameKind::message) return digits + ".msg";
  std::string stem = "ZV12";
  while (stem.size() + digits.size() < 8) stem += '0';
  return stem + digits + ".tic";
}

FreeName FindFreeName(NameKind kind, const std::string& dir, int from) {
  for (int number = from; number <= kLastNameNumber; ++number) {
    const std::string name = NumberedName(kind, number);
    const host::ErrorNumber probe = host::ProbeName(dir + name);
    if (probe == host::kFileNotFound) return {number, name};
    if (probe != host::kOk) {
      FailRun(host::kFileNotOpen, kind == NameKind::tic ? "NextTicName" : "NextMsgName", dir + name);
    }
  }
  Refuse("No free name for " + std::string(kind == NameKind::tic ? "a TIC file" : "a message") + " in " + dir);
}

void NextTicName(HatchJob& job, const HatchConfig& config) {
  const FreeName free = FindFreeName(NameKind::tic, config.outboundDir.str(), 1);
  job.ticNumber = free.number;
  job.ticName = free.name;
}

FreeName NextMsgName(const HatchConfig& config) { return FindFreeName(NameKind::message, config.netmailDir.str(), 1); }

// ---- Publishing -----------------------------------------------------------------------------

namespace {

// A file under a hidden name in the target directory, which no tosser or mailer picks up.
// It is erased when the scope ends, whether the run goes on or unwinds.
struct TempFile {
  std::string path;
  host::File file;
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (file.handle != -1) host::CloseFile(file);
    if (path.empty()) return;
    host::EraseFile(path);
    host::UntrackTempFile(path);
  }
};

// Creates the temporary file in dir under a name no other run uses.
host::ErrorNumber CreateTemp(TempFile& temp, const std::string& dir) {
  static int serial = 0;
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string path = dir + ".zadazi-" + host::ProcessTag() + "-" + IntToStr(++serial) + ".tmp";
    // Tracked first, so that no moment is left in which an interrupt would leave it behind;
    // the name holds this process's tag, so nobody else's file can be removed.
    host::TrackTempFile(path);
    host::OpenResult created = host::CreateNewFile(path);
    if (created.error != host::kOk) host::UntrackTempFile(path);
    if (created.error == host::kFileExists) continue;
    if (created.error != host::kOk) return created.error;
    temp.path = path;
    temp.file = created.file;
    return host::kOk;
  }
  return host::kFileExists;
}

// Writes, flushes and closes the temporary file; failures end the run naming finalPath.
void FinishTemp(TempFile& temp, std::string_view bytes, std::string_view operation, const std::string& finalPath) {
  Guard(host::WriteAll(temp.file, bytes), operation, finalPath);
  Guard(host::FlushToDisk(temp.file), operation, finalPath);
  Guard(host::CloseFile(temp.file), operation, finalPath);
}

}  // namespace

FreeName PublishNumbered(NameKind kind, const std::string& dir, std::string_view bytes, FreeName candidate,
                         std::string_view operation) {
  TempFile temp;
  Guard(CreateTemp(temp, dir), operation, dir + candidate.name);
  FinishTemp(temp, bytes, operation, dir + candidate.name);
  for (;;) {
    const host::ErrorNumber linked = host::LinkNoReplace(temp.path, dir + candidate.name);
    if (linked == host::kOk) break;
    if (linked != host::kFileExists) FailRun(linked, operation, dir + candidate.name);
    candidate = FindFreeName(kind, dir, candidate.number + 1);
  }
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
  const std::string copy = OutboundCopyPath(job, config);
  const host::ErrorNumber probe = host::ProbeName(copy);
  if (probe == host::kOk) {
    Refuse("A different file " + Quoted(copy) + " is waiting in the outbound directory; remove it first");
  }
  if (probe != host::kFileNotFound) FailRun(probe, "MoveToOutbound", copy);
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

// Copies every byte of source into temp and flushes it to stable storage.
void CopyInto(TempFile& temp, host::File source, std::uint64_t size, const std::string& sourcePath) {
  std::vector<char> block(kBlockSize);
  std::uint64_t copied = 0;
  Progress progress = StartProgress(source);
  for (;;) {
    const host::ReadResult read = host::ReadSome(source, block);
    CheckCopy(read.error, sourcePath);
    if (read.count == 0) break;
    CheckCopy(host::WriteAll(temp.file, std::string_view(block.data(), read.count)), sourcePath);
    copied += read.count;
    AdvanceProgress(progress, read.count);
  }
  if (copied != size) CopyFailed(sourcePath, host::kDiskWriteError);
  CheckCopy(host::FlushToDisk(temp.file), sourcePath);
  CheckCopy(host::CloseFile(temp.file), sourcePath);
}

// Puts a copy of the source under dest, never replacing a file there.
void CopyFile(const std::string& source, const std::string& dest, const std::string& outboundDir) {
  host::OpenResult opened = host::OpenForReading(source);
  CheckCopy(opened.error, source);
  struct Closer {
    host::File& file;
    ~Closer() { host::CloseFile(file); }
  } closer{opened.file};
  const host::SizeResult size = host::FileSize(opened.file);
  CheckCopy(size.error, source);
  TempFile temp;
  CheckCopy(CreateTemp(temp, outboundDir), source);
  Print(std::string(kStep) + "Copying " + std::to_string(size.size) + " bytes - ");
  CopyInto(temp, opened.file, size.size, source);
  const host::ErrorNumber linked = host::LinkNoReplace(temp.path, dest);
  if (linked == host::kFileExists) {
    EndOpenLine();
    Refuse("A different file " + Quoted(dest) + " is waiting in the outbound directory; remove it first");
  }
  CheckCopy(linked, source);
  CheckCopy(host::FlushDirectory(outboundDir), source);
  PrintLine("Done.");
}

}  // namespace

void MoveToOutbound(HatchJob& job, const HatchConfig& config) {
  if (!job.killAfterSend) return;
  if (IsAlreadyInOutbound(job, config)) {
    PrintLine(std::string(kOutcome) + Quoted(job.filePath.view()) + " is already in the outbound directory");
    return;
  }
  const std::string dest = OutboundCopyPath(job, config);
  CopyFile(job.filePath.str(), dest, config.outboundDir.str());
  if (host::EraseFile(job.filePath.str()) != host::kOk) {
    PrintLine(std::string(kProblem) + "Can't delete " + Quoted(job.fileName.view()));
  }
  job.filePath = dest;
}

}  // namespace zadazi
