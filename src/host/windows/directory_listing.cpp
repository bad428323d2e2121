// Reading a directory's names on Windows hosts, one at a time.
#include <optional>
#include <span>
#include <string>

#include "host/directory_listing.h"
#include "host/windows/file_system_parts.h"
#include "host/testing.h"
#include "host/windows/system_calls.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

using windows::sys;

using windows::ErrorFromWin32;

// Lists a directory either whole in one call or name by name through a ListingState, which holds
// the search handle and the entry found last. Opening a search already yields its first entry, so
// foundAhead tells NextName to give that one before fetching another. ReadStartOfListedFile reads
// the entry the state stands on, so it belongs right after the NextName call that gave it. The "*"
// is appended directly, so dir must end in its separator.
NamesResult ListNames(const std::string& dir) {
  NamesResult result;
  const std::optional<std::wstring> pattern = windows::Wide(dir + "*");
  if (!pattern) {
    result.error = kPathNotFound;
    return result;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = sys.FindFirstFileW(pattern->c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // No match at all is an empty listing, not a failure: an empty drive root has not even a "."
    // entry.
    if (error != ERROR_FILE_NOT_FOUND) result.error = ErrorFromWin32(error, kAccessDenied);
    return result;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") result.names.push_back(windows::Narrow(name));
  } while (sys.FindNextFileW(search, &found));
  // Taken before FindClose, which may overwrite it. Names gathered before a failure are still
  // returned beside the error.
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) result.error = ErrorFromWin32(error, kDiskReadError);
  ::FindClose(search);
  return result;
}

void ListingCloser::operator()(ListingState* listing) const {
  // NextName closes the search itself at the end and marks it invalid, so it is not closed twice.
  if (listing->search != INVALID_HANDLE_VALUE) ::FindClose(listing->search);
  delete listing;
}

ListingResult OpenListing(const std::string& dir) {
  DirectoryListing listing(new ListingState);
  const std::optional<std::wstring> wide = windows::Wide(dir);
  if (!wide) return {nullptr, kPathNotFound};
  listing->dir = *wide;
  const std::wstring pattern = *wide + L"*";
  listing->search = sys.FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->found, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing->search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return {nullptr, ErrorFromWin32(error, kAccessDenied)};
  } else {
    listing->foundAhead = true;
  }
  return {std::move(listing), kOk};
}

// An empty name with kOk means the end; an empty name with another error means the search broke
// off.
NameResult NextName(ListingState& listing) {
  for (;;) {
    if (!listing.foundAhead) {
      if (listing.search == INVALID_HANDLE_VALUE) return {{}, kOk};
      if (!sys.FindNextFileW(listing.search, &listing.found)) {
        const DWORD error = ::GetLastError();
        ::FindClose(listing.search);
        listing.search = INVALID_HANDLE_VALUE;
        return {{}, error == ERROR_NO_MORE_FILES ? kOk : ErrorFromWin32(error, kDiskReadError)};
      }
    }
    // Cleared before the dot check, or the continue would meet the same entry forever.
    listing.foundAhead = false;
    const std::wstring_view name = listing.found.cFileName;
    if (name == L"." || name == L"..") continue;
    listing.name = windows::Narrow(listing.found.cFileName);
    return {listing.name, kOk};
  }
}

ReadResult ReadStartOfListedFile(ListingState& listing, std::span<char> buffer) {
  if (listing.name.empty()) return {0, kFileNotOpen};
  if ((listing.found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {0, kAccessDenied};
  // Built from the wide name, since Narrow can lose characters and the result would name another
  // file.
  const std::wstring path = listing.dir + listing.found.cFileName;
  HANDLE handle = sys.CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {0, ErrorFromWin32(::GetLastError(), kAccessDenied)};
  DWORD got = 0;
  // ReadFile counts in DWORD: uncapped, a 4 GiB buffer would become a request for 0 bytes.
  const DWORD want = static_cast<DWORD>(buffer.size() < (1u << 30) ? buffer.size() : (1u << 30));
  const BOOL read = sys.ReadFile(handle, buffer.data(), want, &got, nullptr);
  const DWORD error = ::GetLastError();
  sys.CloseHandle(handle);
  if (!read) return {0, ErrorFromWin32(error, kDiskReadError)};
  return {static_cast<std::size_t>(got), kOk};
}

}  // namespace zadazi::host
