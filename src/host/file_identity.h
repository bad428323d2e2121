// Which file a name or an open file is, and whether it is still the same one with the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "host/errors.h"
#include "host/file_io.h"

namespace zadazi::host {

// kOk when something of that name exists (of any kind), kFileNotFound when the directory
// exists but the name is free, another number when the directory cannot be searched.
[[nodiscard]] ErrorNumber ProbeName(const std::string& path);
// Whether two paths name one existing file. A name that cannot be looked up (a missing one, say)
// gives its error, and same false.
struct [[nodiscard]] SameFileResult {
  bool same = false;
  ErrorNumber error = kOk;
};
// Whether both paths name the same existing file.
[[nodiscard]] SameFileResult SameFile(const std::string& a, const std::string& b);
// Whether `to` names the file at `from` by its file id alone. Only for a name that PublishFile
// gave it in this run from OpenForLinking, which shows that both lie on one volume: two drive
// letters of one volume may report two volume serials for it.
[[nodiscard]] SameFileResult LinkedFile(const std::string& from, const std::string& to);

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
[[nodiscard]] inline bool SameFileIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}
// True when both describe one file with the same size and modification time. Giving the file
// a name of its own changes its change time but not this.
[[nodiscard]] inline bool SameSizeAndTime(const FileIdentity& a, const FileIdentity& b) {
  return SameFileIdentity(a, b) && a.size == b.size && a.modifiedNanoseconds == b.modifiedNanoseconds;
}
// True when both describe one file with the same size, modification and change time: its bytes
// were not changed in between, as far as the file system tells.
[[nodiscard]] inline bool UnchangedFile(const FileIdentity& a, const FileIdentity& b) {
  return SameSizeAndTime(a, b) && a.changedNanoseconds == b.changedNanoseconds;
}
// As UnchangedFile, where the run itself changed the file's inode (a second name tried) up to
// the change time ownChangesUntil (0: never): a change time that moved no later than that is
// the run's own.
[[nodiscard]] inline bool UnchangedSince(const FileIdentity& now, const FileIdentity& hashed,
                                         std::int64_t ownChangesUntil) {
  if (UnchangedFile(now, hashed)) return true;
  return ownChangesUntil != 0 && SameSizeAndTime(now, hashed) && now.changedNanoseconds <= ownChangesUntil;
}

// Whether the file may be given a second name in dir (OpenForLinking): both on one file system. Only a

}  // namespace zadazi::host
