// Files published whole: written where no other program sees them, then given their final name
// without ever replacing a file, and second names for files held open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/errors.h"
#include "host/file_identity.h"
#include "host/file_io.h"

namespace zadazi::host {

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

// Windows files carry a read-only attribute, shared by all their names, that forbids erasing
// any of them. ClearReadOnly clears it: true when it was set and is clear now. SetReadOnly sets
// it again. POSIX hosts have no such attribute: false, and kOk.
[[nodiscard]] bool ClearReadOnly(const std::string& path);
[[nodiscard]] ErrorNumber SetReadOnly(const std::string& path);

// forecast: a file system without hard links still refuses at the link.
[[nodiscard]] bool MayHardLink(const FileIdentity& file, const std::string& dir);

// Pushes a directory's entries (new names) to stable storage.
[[nodiscard]] ErrorNumber FlushDirectory(const std::string& dir);

}  // namespace zadazi::host
