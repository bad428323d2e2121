// What the POSIX file system's own files share: the descriptor inside a File, the kinds of
// refusal several operations tell apart, the hidden temporary names and the listing's state.
#pragma once

#include <dirent.h>

#include <climits>
#include <string>
#include <string_view>

#include "host/directory_listing.h"
#include "host/errors.h"
#include "host/file_io.h"
#include "host/publishing.h"

namespace zadazi::host {

struct ListingState {
  DIR* stream = nullptr;
  const dirent* entry = nullptr;  // the one NextName gave last
};

namespace posix {

inline int Fd(File file) { return static_cast<int>(file.handle); }

inline bool IsOpen(File file) { return file.handle >= 0 && file.handle <= INT_MAX; }

// Without hard links (FAT and some network file systems) link(2) fails with one of these.
bool MeansNoHardLinks(int err);

// For an operation on a directory itself, a missing one is a missing path. Memory that runs out
// inside the C library ends the run as any allocation does.
ErrorNumber DirectoryError(int err, const std::string& dir);

inline constexpr int kTempNameTries = 100;

// A hidden name of the form .zadazi-PID-RANDOM.tmp that nobody can guess.
std::string RandomTempName();
// Whether the name has the form RandomTempName gives.
bool HasTempForm(std::string_view name);
// A new file under a hidden temporary name in dir, held by this run.
UnnamedResult CreateNamedTemp(const std::string& dir);

}  // namespace posix

}  // namespace zadazi::host
