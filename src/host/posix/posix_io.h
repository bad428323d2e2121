// What the POSIX console and file system share: the one errno translation and a full write.
#pragma once

#include <string_view>

#include "host/errors.h"

namespace zadazi::host::posix {

// `fallback` is the number for an unexpected failure of this kind of operation:
// kDiskReadError for reads, kDiskWriteError for writes, kAccessDenied for everything else.
// With a path, ENOENT is told apart: the name missing (2) or its directory missing (3).
ErrorNumber ErrorFromErrno(int err, ErrorNumber fallback, const char* path);

// Writes all bytes to the descriptor, retrying interrupted and partial writes.
ErrorNumber WriteToFd(int fd, std::string_view bytes);

// Waits until the descriptor has something to read (or its end, or an error), letting the
// watched signals in only during the wait: one that came just before is seen, not slept
// through. False when an interrupt is pending.
bool WaitForInput(int fd);

}  // namespace zadazi::host::posix
