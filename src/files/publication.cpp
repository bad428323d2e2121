// The publish step: the lock on the file to hatch, the names given in their order, each noted in
// the journal first, and the undo of what was named unless the publication is committed.
#include "files/files.h"
#include "files/shared_refusals.h"
#include "host/file_system.h"

#include <memory>
#include <span>
#include <vector>

namespace zadazi {

namespace {

// Within the publish step, where the TIC file is named already: said at once, without reading
// the other file, so that the undo follows without delay.
[[noreturn]] void RefuseNameTakenMeanwhile(Console& console, const std::string& dest, const std::string& file) {
  Refuse(console, "A file " + Quoted(dest) + " came into the outbound directory meanwhile under that name; hatch " +
                      Quoted(file) + " under another name, or once that one is sent and removed");
}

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
  CheckFileUnchanged(console, hashed, source, plan.ownChangesUntil);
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
    // A name that cannot be looked up now cannot be vouched for either: refused as changed.
    if (now.error != host::kOk || !host::SameSizeAndTime(now.identity, hashed) ||
        !host::LinkedFile(source, plan.dest).same) {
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
  // Only the lock is let go: the file was opened for reading, and its close loses nothing.
  static_cast<void>(host::CloseFile(sourceLock));
}

}  // namespace zadazi
