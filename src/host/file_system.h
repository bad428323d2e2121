// Files through the platform layer: open, read, write, flush, name and erase them, publish a
// file written unnamed under its final name, tell a file's identity, list and copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"

namespace zadazi::host {

// An open file. The value is the implementation's own handle; -1 means not open.
struct File {
  std::intptr_t handle = -1;
};

struct [[nodiscard]] OpenResult {
  File file;
  ErrorNumber error = kOk;
};

struct [[nodiscard]] ReadResult {
  std::size_t count = 0;  // 0 at the end of the file
  ErrorNumber error = kOk;
};

struct [[nodiscard]] SizeResult {
  std::uint64_t size = 0;
  ErrorNumber error = kOk;
};

// Opens an existing regular file for reading raw bytes; a directory gives kAccessDenied.
[[nodiscard]] OpenResult OpenForReading(const std::string& path);

// Keeps other programs from opening the file for writing while it lives, so that the bytes the
// run hashed are the bytes the mailer sends (Windows: a handle sharing only reading and
// deleting; the run may still erase the name). Where the system has no such sharing rules
// (POSIX), or the file cannot be held, nothing is kept out: the reading and the checks of the
// file's identity tell.
class WritersKeptOut {
 public:
  explicit WritersKeptOut(const std::string& path);
  ~WritersKeptOut();
  WritersKeptOut(const WritersKeptOut&) = delete;
  WritersKeptOut& operator=(const WritersKeptOut&) = delete;
  // kSharingViolation where another program has the file open for writing or without sharing,
  // else kOk (other failures are left to the reading).
  [[nodiscard]] ErrorNumber error() const { return error_; }

 private:
  [[maybe_unused]] File file_;  // unused where nothing is kept out
  ErrorNumber error_ = kOk;
};

[[nodiscard]] ReadResult ReadSome(File file, std::span<char> buffer);
// Tells the system the file will be read once from start to end, so it reads further ahead.
// Only advice: where the system takes none, nothing happens.
void AdviseSequentialReading(File file);
// Reads at offset, leaving the position ReadSome reads from, only what the system holds in
// memory already: it never waits for a disk. 0 bytes at the end, where the next byte is not in
// memory, and where the system cannot tell (Windows). A file system that keeps every file in
// memory (tmpfs) is read as such.
ReadResult ReadInMemoryAt(File file, std::uint64_t offset, std::span<char> buffer);
// Moves the position ReadSome reads from.
[[nodiscard]] ErrorNumber SetReadPosition(File file, std::uint64_t offset);
// Writes all bytes; a write that falls short is kDiskWriteError.
[[nodiscard]] ErrorNumber WriteAll(File file, std::string_view bytes);
// Writes all bytes at offset, as WriteAll does; on POSIX the position WriteAll writes at stays.
[[nodiscard]] ErrorNumber WriteAllAt(File file, std::uint64_t offset, std::string_view bytes);
// Pushes the file's data to stable storage.
[[nodiscard]] ErrorNumber FlushToDisk(File file);
[[nodiscard]] SizeResult FileSize(File file);
ErrorNumber CloseFile(File& file);

// Pushes the data of the file at path to stable storage, as FlushToDisk does for an open one.
// Windows needs write access for that: a file it may not open so is left to the system.
[[nodiscard]] ErrorNumber FlushFileData(const std::string& path);

ErrorNumber EraseFile(const std::string& path);
// Pushes a directory's entries (new names) to stable storage.
[[nodiscard]] ErrorNumber FlushDirectory(const std::string& dir);

// The room left for new files in a directory, and the size of the blocks a file takes there.
// known is false where the file system does not tell; nothing may be judged by it then.
struct SpaceResult {
  std::uint64_t freeBytes = 0;
  std::uint64_t blockSize = 0;
  bool known = false;
};
[[nodiscard]] SpaceResult FreeSpace(const std::string& dir);
// kOk when the system tells beforehand that this process may create files in dir; otherwise the
// error number creating one would give (a read-only file system, no permission). Where the
// system cannot tell without creating a file, kOk.
[[nodiscard]] ErrorNumber MayCreateFilesIn(const std::string& dir);

// kOk when something of that name exists (of any kind), kFileNotFound when the directory
// exists but the name is free, another number when the directory cannot be searched.
[[nodiscard]] ErrorNumber ProbeName(const std::string& path);
// True when both paths name the same existing file.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);
// True when `to` names the file at `from` by its file id alone. Only for a name that
// PublishFile gave it in this run from OpenForLinking, which shows that both lie on one volume: two drive
// letters of one volume may report two volume serials for it.
[[nodiscard]] bool LinkedFile(const std::string& from, const std::string& to);

// The line end of the text files the host's own programs write and read (the log): CR LF on
// Windows, LF on POSIX.
[[nodiscard]] std::string_view TextLineEnd();


// ---- The user's files and names ------------------------------------------------------------
// What a name leads to (through symbolic links), to tell the user why it cannot be used.
enum class PathKind {
  missing,           // the directory is there, the name is free
  missingDirectory,  // a directory on the way is missing, or is a file
  inaccessible,      // a directory on the way cannot be searched
  regularFile,
  directory,
  other,  // a device, a pipe or a socket
};
[[nodiscard]] PathKind KindOfPath(const std::string& path);

// True when the path reaches its file through a name that means another file in each process
// (POSIX: /dev/stdin, /dev/fd/N, /proc/self, /proc/PID), directly or through symbolic links: a
// mailer that opens the path later gets its own file, or none.
[[nodiscard]] bool LeadsThroughProcessNames(const std::string& path);

// ---- Files published whole ------------------------------------------------------------------
// A new file in a directory that no other program can see or take until it is published. On
// Linux it has no name at all (a killed run leaves nothing); elsewhere it has a hidden,
// unpredictable temporary name that DiscardUnnamedFile removes, and that a later run removes
// once the run that made it has ended (RemoveTemporariesOfEndedRuns). On POSIX that name is
// .zadazi-PID-RANDOM.tmp.
struct UnnamedFile {
  File file;
  std::string dir;
  std::string tempPath;  // empty when the file has no name
  // Which file it is (as in FileIdentity), known from its creation: publishing it then takes no
  // call but the link and the check that the name holds it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct [[nodiscard]] UnnamedResult {
  UnnamedFile unnamed;
  ErrorNumber error = kOk;
};

// dir ends in a separator.
[[nodiscard]] UnnamedResult CreateUnnamedFile(const std::string& dir);
// Gives the written file its final name in its directory, never replacing a file there
// (kFileExists when the name is taken); ConfirmPublished then checks the name.
// Where the file system can neither link nor rename without replacing, the name is first taken
// by an exclusive create and the file renamed over it: for an instant the name shows an empty
// file. Taken names may be tried one after another with the same file.
// The file stays open; the temporary name, if any, is gone after success.
[[nodiscard]] ErrorNumber PublishFile(UnnamedFile& unnamed, const std::string& finalPath);
// After PublishFile: checks that the name holds this very file and closes it; a name that
// cannot be checked, or a close that fails, takes the name back. Apart from PublishFile, so
// that a run can give all its names one right after the other and check them afterwards.
[[nodiscard]] ErrorNumber ConfirmPublished(UnnamedFile& unnamed, const std::string& finalPath);
// Closes the file if open and removes its temporary name, if any. Safe to call again.
void DiscardUnnamedFile(UnnamedFile& unnamed);
// True when a file of this name in a directory of the run's would be taken for the temporary
// file of a run: a file named so must never be published there.
[[nodiscard]] bool IsTemporaryName(std::string_view name);
// A run killed outright leaves its temporary files behind: removes those in dir that no run
// holds any more. A run holds each of its temporary files from its creation on (a lock on it
// on POSIX, an open that shares no deletion on Windows), so that liveness does not depend on
// process ids, which other PID namespaces and other hosts sharing the directory do not see.
// Best effort: a name that cannot be judged stays.
void RemoveTemporariesOfEndedRuns(const std::string& dir);

// The file at path, held open to be given a second name in dir by PublishFile later: that name
// then goes to this very file, whatever the path leads to meanwhile. Whether the system gives
// the name is found out now, by a trial under a hidden name (kNotSameDevice when it refuses: the
// two on different file systems, or one without hard links), so that the name cannot be refused once the hatch is being
// published. Where the held file cannot be linked by itself (POSIX without /proc), the hidden
// name stays as its temporary name, and Windows always keeps one.
[[nodiscard]] UnnamedResult OpenForLinking(const std::string& path, const std::string& dir);

// Locks the file at path against other runs hatching it: exclusive to move it, shared to send it
// where it is. The lock lasts while the returned file is open (to the end of the process).
// kLockViolation when another run holds a lock that conflicts; where the system has no such
// locks the file is returned unlocked.
enum class LockKind { shared, exclusive };
[[nodiscard]] OpenResult LockForHatch(const std::string& path, LockKind kind);

// Windows files carry a read-only attribute, shared by all their names, that forbids erasing
// any of them. ClearReadOnly clears it: true when it was set and is clear now. SetReadOnly sets
// it again. POSIX hosts have no such attribute: false, and kOk.
[[nodiscard]] bool ClearReadOnly(const std::string& path);
[[nodiscard]] ErrorNumber SetReadOnly(const std::string& path);

// ---- File identity --------------------------------------------------------------------------
// What tells whether a file is still the same one with the same bytes.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;  // since the epoch
  // The inode's change time, since the epoch: a rewrite that puts the modification time back
  // still moves it. 0 where the system does not tell (Windows).
  std::int64_t changedNanoseconds = 0;
  std::uint32_t mode = 0;                // permission bits
  std::uint32_t owner = 0;               // user and group, where the system has them
  std::uint32_t group = 0;
  bool isSymbolicLink = false;
};

struct [[nodiscard]] IdentityResult {
  FileIdentity identity;
  ErrorNumber error = kOk;
};

[[nodiscard]] IdentityResult IdentityOfFile(File file);
// The file an open of the name reaches; isSymbolicLink tells whether the name is a link.
[[nodiscard]] IdentityResult IdentityOfPath(const std::string& path);
// Gives the file the owner, group, permission bits and modification time of `like`, as far as
// the process may: an owner or group it may not give is left as it is, and then the
// set-user-ID or set-group-ID bit is not given either.
[[nodiscard]] ErrorNumber CopyModeAndTime(File file, const FileIdentity& like);
// True when both describe one file (device and inode), whatever its size or time.
inline bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}
// True when both describe one file with the same size and modification time. Giving the file
// a name of its own changes its change time but not this.
inline bool SameSizeAndTime(const FileIdentity& a, const FileIdentity& b) {
  return SameFileIdentity(a, b) && a.size == b.size && a.modifiedNanoseconds == b.modifiedNanoseconds;
}
// True when both describe one file with the same size, modification and change time: its bytes
// were not changed in between, as far as the file system tells.
inline bool UnchangedFile(const FileIdentity& a, const FileIdentity& b) {
  return SameSizeAndTime(a, b) && a.changedNanoseconds == b.changedNanoseconds;
}
// As UnchangedFile, where the run itself changed the file's inode (a second name tried) up to
// the change time ownChangesUntil (0: never): a change time that moved no later than that is
// the run's own.
inline bool UnchangedSince(const FileIdentity& now, const FileIdentity& hashed, std::int64_t ownChangesUntil) {
  if (UnchangedFile(now, hashed)) return true;
  return ownChangesUntil != 0 && SameSizeAndTime(now, hashed) && now.changedNanoseconds <= ownChangesUntil;
}

// Whether the file may be given a second name in dir (OpenForLinking): both on one file system. Only a
// forecast: a file system without hard links still refuses at the link.
[[nodiscard]] bool MayHardLink(const FileIdentity& file, const std::string& dir);

// ---- Logs -------------------------------------------------------------------------------------
// Why a log cannot be appended to, though the open itself would work.
enum class LogRefusal {
  none,
  symbolicLink,      // the name is one: it would lead wherever its owner points it
  notRegularFile,    // a directory, a device, a pipe (one nobody reads never takes a line)
  anotherUsersFile,  // for a process that may write every file (root): its owner chose where it leads
};
struct [[nodiscard]] LogOpenResult {
  File file;  // open only when error is kOk and refusal none
  ErrorNumber error = kOk;
  LogRefusal refusal = LogRefusal::none;
  FileIdentity identity;  // of the file opened
};
// Opens a log for writing at its end, creating it when missing. Each write lands at the end as
// one piece, never mixed with another process's writes to the same file. The open never follows
// a symbolic link in the last name and never waits; whatever it reaches is checked on the file
// opened, so that no name swapped in between can change it.
[[nodiscard]] LogOpenResult OpenLogForAppending(const std::string& path);

// ---- Directory listing ----------------------------------------------------------------------
// A directory read one name at a time, so that a directory of any size takes the same memory.
struct ListingState;  // each host's own
struct ListingCloser {
  void operator()(ListingState* listing) const;
};
using DirectoryListing = std::unique_ptr<ListingState, ListingCloser>;

struct [[nodiscard]] ListingResult {
  DirectoryListing listing;
  ErrorNumber error = kOk;
};
struct [[nodiscard]] NameResult {
  std::string_view name;  // empty at the end; valid until the next call
  ErrorNumber error = kOk;
};

// Opens dir (ending in a separator) for reading its names.
[[nodiscard]] ListingResult OpenListing(const std::string& dir);
// The next name, without "." and "..".
[[nodiscard]] NameResult NextName(ListingState& listing);
// Reads up to buffer.size() bytes from the start of what NextName named last, following a
// symbolic link and never waiting for a device or pipe; a name that is no regular file, or
// cannot be opened, reads as an error.
[[nodiscard]] ReadResult ReadStartOfListedFile(ListingState& listing, std::span<char> buffer);

}  // namespace zadazi::host
