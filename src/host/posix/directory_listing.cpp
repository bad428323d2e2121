// Reading a directory's names on POSIX hosts, one at a time.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/directory_listing.h"
#include "host/posix/file_system_parts.h"
#include "host/posix/posix_io.h"
#include "host/posix/system_calls.h"
#include "host/testing.h"

namespace zadazi::host {

using posix::sys;

using posix::DirectoryError;
using posix::ErrorFromErrno;

// A read that fails midway sets the error but keeps the names gathered so far, so a caller must
// check the error before taking the list as whole.
NamesResult ListNames(const std::string& dir) {
  NamesResult result;
  DIR* stream = sys.opendir(dir.c_str());
  if (stream == nullptr) {
    result.error = DirectoryError(errno, dir);
    return result;
  }
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = sys.readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) result.error = ErrorFromErrno(errno, kDiskReadError, nullptr);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") result.names.emplace_back(name);
  }
  ::closedir(stream);
  return result;
}

void ListingCloser::operator()(ListingState* listing) const {
  // The stream is null when opendir failed in OpenListing.
  if (listing->stream != nullptr) ::closedir(listing->stream);
  delete listing;
}

ListingResult OpenListing(const std::string& dir) {
  // Owned before opendir, so the state is freed even when DirectoryError throws on ENOMEM.
  DirectoryListing listing(new ListingState);
  listing->stream = sys.opendir(dir.c_str());
  if (listing->stream == nullptr) return {nullptr, DirectoryError(errno, dir)};
  return {std::move(listing), kOk};
}

// An empty name with kOk is the end. The entry stays in the listing for ReadStartOfListedFile, and
// lasts only until the next readdir or the close of the stream.
NameResult NextName(ListingState& listing) {
  for (;;) {
    errno = 0;
    listing.entry = sys.readdir(listing.stream);
    if (listing.entry == nullptr) return {{}, errno == 0 ? kOk : ErrorFromErrno(errno, kDiskReadError, nullptr)};
    const std::string_view name = listing.entry->d_name;
    if (name != "." && name != "..") return {name, kOk};
  }
}

ReadResult ReadStartOfListedFile(ListingState& listing, std::span<char> buffer) {
  if (listing.entry == nullptr) return {0, kFileNotOpen};
  // What the listing tells already spares an open; links and file systems that do not tell are
  // opened, without waiting for a device or pipe.
  const unsigned char type = listing.entry->d_type;
  if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return {0, kAccessDenied};
  // Opened relative to the listed directory, so its path is not looked up again.
  const int fd =
      sys.openat(::dirfd(listing.stream), listing.entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return {0, ErrorFromErrno(errno, kAccessDenied, nullptr)};
  ReadResult result;
  for (;;) {
    // One successful read is enough, so the count may be less than the buffer holds; only an
    // interrupted read is repeated.
    const ssize_t n = sys.read(fd, buffer.data(), buffer.size() < SSIZE_MAX ? buffer.size() : SSIZE_MAX);
    if (n >= 0) {
      result.count = static_cast<std::size_t>(n);
      break;
    }
    if (errno != EINTR) {
      result.error = ErrorFromErrno(errno, kDiskReadError, nullptr);
      break;
    }
  }
  sys.close(fd);
  return result;
}

}  // namespace zadazi::host
