// A directory read one name at a time, so that a directory of any size takes the same memory.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/errors.h"
#include "host/file_io.h"

namespace zadazi::host {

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
