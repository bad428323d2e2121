// The user's own files and names: what a name leads to, and the log a run appends to.
#pragma once

#include <string>

#include "host/errors.h"
#include "host/file_identity.h"
#include "host/file_io.h"

namespace zadazi::host {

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

}  // namespace zadazi::host
