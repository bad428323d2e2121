// What the outbound and netmail directories hold already: the numbers taken, the files queued
// under the name the hatched file is sent under, and the temporary files of ended runs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "files/files.h"
#include "host/file_system.h"
#include "host/owned_file.h"
#include "host/paths.h"

namespace zadazi {

namespace {

// The stored message header's fields that tell a waiting file-attach message, as a tosser
// reads them: the subject (72 bytes, NUL-ended) and the attribute word (little-endian).
constexpr std::size_t kHeaderSize = 190;
constexpr std::size_t kSubjectAt = 72;
constexpr std::size_t kSubjectSize = 72;
constexpr std::size_t kAttributeAt = 186;
constexpr std::uint16_t kFileAttached = 0x0010;
constexpr std::uint16_t kSent = 0x0008;

bool EqualWithoutCase(std::string_view a, std::string_view b) { return UpperCaseText(a) == UpperCaseText(b); }

// A quick test before the allocating one: most names differ in length.
bool SameNameWithoutCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && EqualWithoutCase(a, b);
}

// N.msg in any case, as a tosser of *.msg areas reads them.
bool IsMessageName(std::string_view name) {
  constexpr std::string_view kExtension = ".msg";
  if (name.size() <= kExtension.size() || !SameNameWithoutCase(name.substr(name.size() - 4), kExtension)) {
    return false;
  }
  for (const char c : name.substr(0, name.size() - kExtension.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The name a path is sent under: what follows its last separator, of either kind, as messages
// may come from DOS tools as well.
std::string_view SentNameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The attached path of the subject that is sent under sentName, if any: a file-attach subject
// is a list of paths separated by blanks or commas.
std::string_view AttachedUnder(std::string_view subject, std::string_view sentName) {
  std::size_t at = 0;
  while (at < subject.size()) {
    const std::size_t end = std::min(subject.find_first_of(" ,", at), subject.size());
    const std::string_view path = subject.substr(at, end - at);
    if (!path.empty() && SameNameWithoutCase(SentNameOf(path), sentName)) return path;
    at = end + 1;
  }
  return {};
}

// Notes the message named last in the listing when it is a waiting file-attach message that
// attaches a file sent under sentName.
void NoteWaitingAttach(host::ListingState& listing, const std::string& messagePath, std::string_view sentName,
                       QueuedAttach& queued) {
  std::array<char, kHeaderSize> header{};
  const host::ReadResult read = host::ReadStartOfListedFile(listing, header);
  // A message that cannot be read cannot be judged; a tosser that can read it sends it.
  if (read.error != host::kOk || read.count < kAttributeAt + 2) return;
  const std::uint16_t attribute = static_cast<std::uint16_t>(static_cast<unsigned char>(header[kAttributeAt]) |
                                                             static_cast<unsigned char>(header[kAttributeAt + 1]) << 8);
  if ((attribute & kFileAttached) == 0 || (attribute & kSent) != 0) return;
  std::string_view subject(header.data() + kSubjectAt, kSubjectSize);
  subject = subject.substr(0, subject.find('\0'));
  const std::string_view attached = AttachedUnder(subject, sentName);
  if (!attached.empty()) queued = {messagePath, std::string(attached)};
}

[[noreturn]] void DirectoryUnreadable(Console& console, NameKind kind, const std::string& dir,
                                      host::ErrorNumber error) {
  EndOpenLine(console);
  PrintLine(console,
            std::string(kProblem) + DirectoryProblem(kind == NameKind::tic ? "OUTBOUND" : "NETMAIL", dir, error,
                                                       host::HostPathRules()));
  const int first = kind == NameKind::tic ? 1 : kFirstMessageNumber;
  FailRun(console, host::kFileNotOpen, kind == NameKind::tic ? "NextTicName" : "NextMsgName",
          dir + NumberedName(kind, first));
}

// How a file of the sent name that is queued already compares with the file to hatch.
enum class Likeness { sameFile, sameBytes, otherBytes };

// Fills the buffer from the file as far as it goes; the count is short only at its end.
host::ReadResult ReadFull(host::File file, std::span<char> buffer) {
  std::size_t count = 0;
  while (count < buffer.size()) {
    const host::ReadResult read = host::ReadSome(file, buffer.subspan(count));
    if (read.error != host::kOk) return read;
    if (read.count == 0) break;
    count += read.count;
  }
  return {count, host::kOk};
}

bool SameBytes(host::File a, host::File b) {
  const host::SizeResult sizeA = host::FileSize(a);
  const host::SizeResult sizeB = host::FileSize(b);
  if (sizeA.error != host::kOk || sizeB.error != host::kOk || sizeA.size != sizeB.size) return false;
  constexpr std::size_t kBlock = 64 * 1024;
  const std::unique_ptr<char[]> blocks = std::make_unique_for_overwrite<char[]>(2 * kBlock);
  const std::span<char> blockA(blocks.get(), kBlock), blockB(blocks.get() + kBlock, kBlock);
  for (;;) {
    const host::ReadResult readA = ReadFull(a, blockA);
    const host::ReadResult readB = ReadFull(b, blockB);
    if (readA.error != host::kOk || readB.error != host::kOk || readA.count != readB.count) return false;
    if (!std::equal(blockA.begin(), blockA.begin() + static_cast<std::ptrdiff_t>(readA.count), blockB.begin())) {
      return false;
    }
    if (readA.count < kBlock) return true;
  }
}

Likeness Compare(const std::string& queued, const std::string& file) {
  // A name that cannot be looked up is compared by its bytes, which tell "another file" then.
  if (host::SameFile(queued, file).same) return Likeness::sameFile;
  const host::OpenResult a = host::OpenForReading(queued);
  const host::OwnedFile ownedA(a.error == host::kOk ? a.file : host::File{});
  const host::OpenResult b = host::OpenForReading(file);
  const host::OwnedFile ownedB(b.error == host::kOk ? b.file : host::File{});
  const bool same = a.error == host::kOk && b.error == host::kOk && SameBytes(ownedA.get(), ownedB.get());
  return same ? Likeness::sameBytes : Likeness::otherBytes;
}

// Removing a queued file before the tosser has read its message loses that hatch: the line says
// so wherever it names one.
constexpr std::string_view kLeaveIt = "; removing it before the tosser has scanned the netmail loses that hatch";

[[noreturn]] void RefuseQueued(Console& console, const QueuedAttach& queued, const std::string& file) {
  const std::string by = Quoted(queued.message) + " attaches " + Quoted(queued.attached);
  switch (Compare(queued.attached, file)) {
    case Likeness::sameFile:
      Refuse(console, Quoted(file) + " is queued already: " + by + ", the same file; let the tosser and mailer send it" +
                          std::string(kLeaveIt));
    case Likeness::sameBytes:
      Refuse(console, Quoted(file) + " is queued already: " + by +
                          ", the same bytes under the same name; let the tosser and mailer send it" +
                          std::string(kLeaveIt));
    case Likeness::otherBytes:
      break;
  }
  Refuse(console, "A different file of the name " + Quoted(SentNameOf(file)) + " is queued: " + by +
                      ", and the uplink would get one file of that name for two TIC files; hatch " + Quoted(file) +
                      " under another name, or once that message is sent");
}

// Where the file would be sent from: the outbound directory with -k, else where it lies.
bool SentFromPointDirectory(const HatchCommand& command, const HatchConfig& config) {
  const std::string& file = command.filePath.str();
  const std::string& name = command.fileName.str();
  // A name in the directories that cannot be looked up (mostly: not there) is not the file's.
  return command.killAfterSend || host::SameFile(config.outboundDir.str() + name, file).same ||
         host::SameFile(config.netmailDir.str() + name, file).same;
}

}  // namespace

DirectoryScan ScanDirectory(Console& console, NameKind kind, const std::string& dir, std::string_view sentName) {
  DirectoryScan scan;
  scan.dir = dir;
  scan.taken.assign(kLastNameNumber + 1, false);
  const host::ListingResult listed = host::OpenListing(dir);
  if (listed.error != host::kOk) DirectoryUnreadable(console, kind, dir, listed.error);
  host::ListingState& listing = *listed.listing;
  for (;;) {
    const host::NameResult next = host::NextName(listing);
    if (next.error != host::kOk) DirectoryUnreadable(console, kind, dir, next.error);
    const std::string_view name = next.name;
    if (name.empty()) break;
    scan.taken[static_cast<std::size_t>(NumberOfName(kind, name))] = true;
    if (host::IsTemporaryName(name)) scan.holdsTemporaries = true;
    if (sentName.empty()) continue;
    if (kind == NameKind::tic) {
      if (scan.sameName.empty() && SameNameWithoutCase(name, sentName)) scan.sameName = name;
    } else if (scan.queued.message.empty() && IsMessageName(name)) {
      NoteWaitingAttach(listing, dir + std::string(name), sentName, scan.queued);
    }
  }
  return scan;
}

void RemoveTemporariesOfEndedRuns(const DirectoryScan& scan) {
  if (scan.holdsTemporaries) host::RemoveTemporariesOfEndedRuns(scan.dir);
}

void CheckSentName(Console& console, const HatchCommand& command, const HatchConfig& config,
                   const DirectoryScan& outbound, const DirectoryScan& netmail) {
  const std::string& file = command.filePath.str();
  if (host::IsTemporaryName(command.fileName.view()) && SentFromPointDirectory(command, config)) {
    Refuse(console, Quoted(file) + " is named like a run's temporary file, which a later run removes from the " +
                        "OUTBOUND and NETMAIL directories; rename it first");
  }
  if (!netmail.queued.message.empty()) RefuseQueued(console, netmail.queued, file);
  if (outbound.sameName.empty()) return;
  const std::string waiting = outbound.dir + outbound.sameName;
  // A waiting file that cannot be told apart from the one hatched is refused as another.
  if (!host::SameFile(waiting, file).same) RefuseWaitingFile(console, waiting, file);
}

void RefuseWaitingFile(Console& console, const std::string& waiting, const std::string& file) {
  if (Compare(waiting, file) != Likeness::otherBytes) {
    Refuse(console, Quoted(waiting) + ", waiting in the outbound directory, holds the same bytes as " + Quoted(file) +
                        ": it is hatched already; let the mailer send it" + std::string(kLeaveIt));
  }
  Refuse(console, "A different file " + Quoted(waiting) + " is waiting in the outbound directory under that name; hatch " +
                      Quoted(file) + " under another name, or once the waiting one is sent and removed" +
                      std::string(kLeaveIt));
}

}  // namespace zadazi
