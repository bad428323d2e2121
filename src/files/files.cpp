// File services: free names, prepared files and their publishing, and the move into the outbound.
#include "files/files.h"
#include "host/file_system.h"

#include <memory>
#include <span>
#include <vector>

namespace zadazi {

// ---- Free names -----------------------------------------------------------------------------

std::string NumberedName(NameKind kind, int number) {
  const std::string digits = IntToStr(number);
  if (kind == NameKind::message) return digits + ".msg";
  // The number is padded with zeros to a stem of eight characters: 7 gives "ZV120007.tic", 12345
  // gets no zeros and gives "ZV1212345.tic". Message names are not padded, so 7 gives "7.msg".
  std::string stem = "ZV12";
  while (stem.size() + digits.size() < 8) stem += '0';
  return stem + digits + ".tic";
}

namespace {

// Whether a and b are equal, a-z taken as A-Z.
bool EqualUpperCased(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
    if (x != y) return false;
  }
  return true;
}

bool EqualAs(std::string_view a, std::string_view b, bool anyCase) { return anyCase ? EqualUpperCased(a, b) : a == b; }

}  // namespace

int NumberOfName(NameKind kind, std::string_view name, bool anyCase) {
  // Read in place, as every name of a directory passes here.
  const std::string_view prefix = kind == NameKind::tic ? "ZV12" : "";
  const std::string_view suffix = kind == NameKind::tic ? ".tic" : ".msg";
  if (name.size() <= prefix.size() + suffix.size()) return 0;
  if (!EqualAs(name.substr(0, prefix.size()), prefix, anyCase)) return 0;
  if (!EqualAs(name.substr(name.size() - suffix.size()), suffix, anyCase)) return 0;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 5) return 0;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLastNameNumber) return 0;
  // Only the name NumberedName makes: TIC numbers padded to four digits, no leading zeros else.
  const std::size_t madeDigits = kind == NameKind::tic && number < 10000 ? 4
                                 : number < 10                         ? 1
                                 : number < 100                        ? 2
                                 : number < 1000                       ? 3
                                 : number < 10000                      ? 4
                                                                       : 5;
  return digits.size() == madeDigits ? number : 0;
}

namespace {

// The first free number from `from` on, 0 when there is none.
int FirstFree(const std::vector<bool>& taken, int from) {
  // A start beyond the last number is allowed: the loop does not run and the answer is 0.
  // FindFreeNames relies on this when its first message took the last number.
  for (int number = from; number <= kLastNameNumber; ++number) {
    if (!taken[static_cast<std::size_t>(number)]) return number;
  }
  return 0;
}

[[noreturn]] void NoFreeName(Console& console, NameKind kind, const std::string& dir) {
  Refuse(console, "No free name for " + std::string(kind == NameKind::tic ? "a TIC file" : "a message") + " in " + dir);
}

FreeName NamedNumber(NameKind kind, int number) { return {number, NumberedName(kind, number)}; }

// The first free number from `from` on in the scanned directory, other than avoid's.
FreeName PickFree(Console& console, NameKind kind, const DirectoryScan& scan, int from, std::string_view avoid) {
  std::vector<bool> taken = scan.taken;
  taken[static_cast<std::size_t>(NumberOfName(kind, avoid, true))] = true;
  const int number = FirstFree(taken, from);
  if (number == 0) NoFreeName(console, kind, scan.dir);
  return NamedNumber(kind, number);
}

}  // namespace

FreeName FindFreeName(Console& console, NameKind kind, const std::string& dir, int from, std::string_view avoid) {
  return PickFree(console, kind, ScanDirectory(console, kind, dir, {}), from, avoid);
}

FreeNames FindFreeNames(Console& console, const DirectoryScan& outbound, const DirectoryScan& netmail,
                        std::string_view movedName) {
  FreeNames names;
  names.tic = PickFree(console, NameKind::tic, outbound, 1, movedName);
  names.fileAttach = PickFree(console, NameKind::message, netmail, kFirstMessageNumber, {});
  names.ticAttach = PickFree(console, NameKind::message, netmail, names.fileAttach.number + 1, {});
  return names;
}

// ---- Prepared files -------------------------------------------------------------------------

// The paths move with the file, never copied: a copy would need memory where none may be asked.
PreparedFile::PreparedFile(PreparedFile&& other) noexcept : unnamed(std::move(other.unnamed)) {
  other.unnamed.file = host::File{};
  other.unnamed.tempPath.clear();
}

PreparedFile& PreparedFile::operator=(PreparedFile&& other) noexcept {
  if (this != &other) {
    host::DiscardUnnamedFile(unnamed);
    unnamed = std::move(other.unnamed);
    other.unnamed.file = host::File{};
    other.unnamed.tempPath.clear();
  }
  return *this;
}

PreparedFile::~PreparedFile() { host::DiscardUnnamedFile(unnamed); }

PreparedFile CreatePrepared(Console& console, const std::string& dir, std::string_view operation,
                            const std::string& shownPath) {
  host::UnnamedResult created = host::CreateUnnamedFile(dir);
  // Checked before a PreparedFile takes the result over, so that one is filled only from a
  // successful creation.
  Guard(console, created.error, operation, shownPath);
  PreparedFile file;
  file.unnamed = created.unnamed;
  return file;
}

PreparedFile PrepareFile(Console& console, const std::string& dir, std::string_view bytes, std::string_view operation,
                         const std::string& shownPath) {
  PreparedFile file = CreatePrepared(console, dir, operation, shownPath);
  Guard(console, host::WriteAll(file.unnamed.file, bytes), operation, shownPath);
  // Flushed while the file still has no name, so that a name given later stands for contents
  // already sent to the disk.
  Guard(console, host::FlushToDisk(file.unnamed.file), operation, shownPath);
  return file;
}

// ---- Checks and the move --------------------------------------------------------------------

namespace {

// Joined without a separator, which requires outboundDir to have gone through CheckConfig, where
// it gets its final one.
std::string OutboundCopyPath(const HatchCommand& command, const HatchConfig& config) {
  return config.outboundDir.str() + command.fileName.str();
}

// Within the publish step, where the TIC file is named already: said at once, without reading
// the other file, so that the undo follows without delay.
[[noreturn]] void RefuseNameTakenMeanwhile(Console& console, const std::string& dest, const std::string& file) {
  Refuse(console, "A file " + Quoted(dest) + " came into the outbound directory meanwhile under that name; hatch " +
                      Quoted(file) + " under another name, or once that one is sent and removed");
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

// With a move the message must name the outbound path, since the source is erased at the end. A
// file that stays, or already lies in the outbound directory, goes by the path given in the
// command.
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
  if (probe == host::kOk) RefuseWaitingFile(console, dest, command.filePath.str());
  if (probe != host::kFileNotFound) FailRun(console, probe, "MoveToOutbound", dest);
  plan.dest = dest;
  const bool linkable = source.error == host::kOk && host::MayHardLink(source.identity, config.outboundDir.str());
  plan.kind = linkable ? MoveKind::linked : MoveKind::copied;
  return plan;
}

void CheckFileUnchanged(Console& console, const host::FileIdentity& hashed, const std::string& path) {
  const host::IdentityResult now = host::IdentityOfPath(path);
  // A file that can no longer be looked up counts as changed.
  if (now.error == host::kOk && host::UnchangedFile(now.identity, hashed)) return;
  Refuse(console, Quoted(path) + " changed while it was being hatched");
}

namespace {

void CheckCopy(Console& console, host::ErrorNumber error, const std::string& source) {
  if (error != host::kOk) CopyFailed(console, source, error);
}

[[noreturn]] void RefuseChanged(Console& console, const std::string& path) {
  Refuse(console, Quoted(path) + " changed while it was being hatched");
}

}  // namespace

MovePlan StartMove(Console& console, const MovePlan& checked, const HatchConfig& config, const std::string& source,
                   Publication& publication) {
  MovePlan plan = checked;
  if (plan.kind == MoveKind::linked) {
    host::UnnamedResult held = host::OpenForLinking(source, config.outboundDir.str());
    if (held.error == host::kOk) {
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

// ---- The publish step ---------------------------------------------------------------------------

namespace {

// In the order the names are given, which an undo takes back from the last.
enum Slot : std::size_t { kTicSlot, kMovedSlot, kTicAttachSlot, kFileAttachSlot };

// The longest name the publish step gives: ZV1265000.tic.
constexpr std::size_t kLongestName = 13;

// Notes the name in its entry before the link, in the room reserved.
void Note(JournalEntry& entry, const std::string& dir, std::string_view name, const host::UnnamedFile& file) {
  entry.path.assign(dir).append(name);
  entry.device = file.device;
  entry.inode = file.inode;
  entry.noted = true;
}

void Confirm(Console& console, PreparedFile& file, const std::string& path, std::string_view operation) {
  Guard(console, host::ConfirmPublished(file.unnamed, path), operation, path);
}

// Erases the entry's name while it holds the run's own file: another program may have put its
// own file there since, or the name may never have been given. False when it cannot.
bool TakeBack(const JournalEntry& entry) {
  if (!entry.noted) return true;
  const host::IdentityResult now = host::IdentityOfPath(entry.path);
  if (now.error != host::kOk || now.identity.device != entry.device || now.identity.inode != entry.inode) return true;
  return host::EraseFile(entry.path) == host::kOk;
}

// The undo goes on whatever its report costs: memory may be what ran out.
template <typename Words, typename What>
void ReportUnremoved(Console& console, const Words& problem, const What& what, std::vector<std::string>& left) noexcept {
  try {
    std::string text = problem();
    ReportUndoProblem(console, text, what());
    left.push_back(std::move(text));
  } catch (...) {
  }
}

}  // namespace

void LockFileToHatch(Console& console, const HatchCommand& command, Publication& publication) {
  const host::LockKind kind = command.killAfterSend ? host::LockKind::exclusive : host::LockKind::shared;
  host::OpenResult locked = host::LockForHatch(command.filePath.str(), kind);
  if (locked.error == host::kLockViolation) {
    Refuse(console, Quoted(command.filePath.view()) + " is being hatched by another run; hatch it again once that "
                    "one has ended");
  }
  // A file that cannot be opened is reported as such by the CRC, in its own words.
  if (locked.error == host::kOk) publication.sourceLock = locked.file;
}

void ReservePublication(Publication& publication, const HatchConfig& config, const MovePlan& plan) {
  publication.journal[kTicSlot].path.reserve(config.outboundDir.str().size() + kLongestName);
  publication.journal[kMovedSlot].path.reserve(plan.dest.size());
  publication.journal[kFileAttachSlot].path.reserve(config.netmailDir.str().size() + kLongestName);
  publication.journal[kTicAttachSlot].path.reserve(config.netmailDir.str().size() + kLongestName);
}

FreeName LinkNumbered(Console& console, Publication& publication, std::size_t slot, PreparedFile& file, NameKind kind,
                      const std::string& dir, FreeName candidate, std::string_view operation,
                      std::string_view avoid) {
  JournalEntry& entry = publication.journal.at(slot);
  for (;;) {
    if (candidate.number != NumberOfName(kind, avoid, true)) {
      Note(entry, dir, candidate.name, file.unnamed);
      const host::ErrorNumber linked = host::PublishFile(file.unnamed, entry.path);
      if (linked == host::kOk) break;
      if (linked != host::kFileExists) FailRun(console, linked, operation, entry.path);
    }
    // Taken meanwhile by another run: the next number, without reading the directory again.
    if (candidate.number >= kLastNameNumber) NoFreeName(console, kind, dir);
    candidate = NamedNumber(kind, candidate.number + 1);
  }
  return candidate;
}

PublishedOutbound PublishOutbound(Console& console, Publication& publication, const HatchConfig& config,
                                  const FreeName& tic, const MovePlan& plan, const host::FileIdentity& hashed,
                                  const HatchCommand& command) {
  const std::string& outboundDir = config.outboundDir.str();
  const std::string& source = command.filePath.str();
  CheckFileUnchanged(console, hashed, source);
  PublishedOutbound published{{}, hashed};
  const std::string_view movedName = plan.kind == MoveKind::none ? "" : command.fileName.view();
  published.tic = LinkNumbered(console, publication, kTicSlot, publication.tic, NameKind::tic, outboundDir, tic,
                               "WriteTic", movedName);
  if (plan.kind != MoveKind::none) {
    JournalEntry& entry = publication.journal[kMovedSlot];
    Note(entry, plan.dest, "", publication.moved.unnamed);
    const host::ErrorNumber named = host::PublishFile(publication.moved.unnamed, entry.path);
    if (named == host::kFileExists) {
      entry.noted = false;  // the name holds another file, which stays
      RefuseNameTakenMeanwhile(console, plan.dest, source);
    }
    if (named != host::kOk) FailRun(console, named, "MoveToOutbound", plan.dest);
  }
  Confirm(console, publication.tic, outboundDir + published.tic.name, "WriteTic");
  if (plan.kind != MoveKind::none) Confirm(console, publication.moved, plan.dest, "MoveToOutbound");
  if (plan.kind == MoveKind::linked) {
    // Read through the path it was hashed by: another drive letter of the same volume may show
    // another volume serial. Its new name moved its change time, nothing else.
    const host::IdentityResult now = host::IdentityOfPath(source);
    if (now.error != host::kOk || !host::SameSizeAndTime(now.identity, hashed) || !host::LinkedFile(source, plan.dest)) {
      RefuseChanged(console, plan.dest);
    }
    published.sent = now.identity;
  }
  Guard(console, host::FlushDirectory(outboundDir), "WriteTic", outboundDir);
  return published;
}

PublishedMessages PublishNetmail(Console& console, Publication& publication, const HatchConfig& config,
                                 const FreeNames& names) {
  const std::string& netmailDir = config.netmailDir.str();
  PublishedMessages published;
  // The TIC-attach message first: alone, it sends a TIC file whose file is there, and the uplink
  // waits for the file, while a file-attach message alone would send a file without its TIC file.
  published.ticAttach = LinkNumbered(console, publication, kTicAttachSlot, publication.ticAttach, NameKind::message,
                                     netmailDir, names.ticAttach, "WriteMessage");
  // The file-attach message at the number before it, or the next free one where another run
  // took that number meanwhile.
  published.fileAttach = LinkNumbered(console, publication, kFileAttachSlot, publication.fileAttach,
                                      NameKind::message, netmailDir, names.fileAttach, "WriteMessage");
  Confirm(console, publication.fileAttach, netmailDir + published.fileAttach.name, "WriteMessage");
  Confirm(console, publication.ticAttach, netmailDir + published.ticAttach.name, "WriteMessage");
  Guard(console, host::FlushDirectory(netmailDir), "WriteMessage", netmailDir);
  return published;
}

void CommitPublication(Publication& publication) {
  publication.committed = true;
  for (JournalEntry& entry : publication.journal) entry.noted = false;
}

std::vector<std::string> UndoPublication(Console& console, Publication& publication) {
  std::vector<std::string> left;
  if (publication.committed) return left;
  for (auto entry = publication.journal.rbegin(); entry != publication.journal.rend(); ++entry) {
    if (!TakeBack(*entry)) {
      ReportUnremoved(
          console, [&] { return "Can't remove " + Quoted(entry->path) + ", which this run wrote"; },
          [&] { return Quoted(entry->path); }, left);
    }
    entry->noted = false;
  }
  for (PreparedFile* file : {&publication.ticAttach, &publication.fileAttach, &publication.moved, &publication.tic}) {
    host::DiscardUnnamedFile(file->unnamed);
  }
  if (!publication.readOnlyAgain.empty() && host::SetReadOnly(publication.readOnlyAgain) != host::kOk) {
    ReportUnremoved(
        console, [&] { return "Can't make " + Quoted(publication.readOnlyAgain) + " read-only again"; },
        [&] { return Quoted(publication.readOnlyAgain) + " no longer read-only"; }, left);
  }
  publication.readOnlyAgain.clear();
  return left;
}

Publication::~Publication() {
  if (!committed) {
    for (auto entry = journal.rbegin(); entry != journal.rend(); ++entry) static_cast<void>(TakeBack(*entry));
    for (PreparedFile* file : {&ticAttach, &fileAttach, &moved, &tic}) host::DiscardUnnamedFile(file->unnamed);
    if (!readOnlyAgain.empty()) static_cast<void>(host::SetReadOnly(readOnlyAgain));
  }
  host::CloseFile(sourceLock);
}

void EraseMovedSource(Console& console, const MovePlan& plan, const HatchCommand& command) {
  if (plan.kind == MoveKind::none) return;
  if (const host::ErrorNumber erased = host::EraseFile(command.filePath.str()); erased != host::kOk) {
    PrintLine(console, std::string(kProblem) + "Can't delete " + Quoted(command.fileName.view()) + ": " +
                           WhyNotErased(erased) + "; the copy in the outbound is sent, delete this one yourself");
  }
}

}  // namespace zadazi
