// The temporary names of Windows hosts: making one nobody can guess, holding it for the run, and
// removing those of runs that ended.
#include <random>
#include <string>
#include <string_view>

#include "host/directory_listing.h"
#include "host/windows/file_system_parts.h"
#include "host/publishing.h"
#include "host/windows/system_calls.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

using windows::sys;

// Windows has no unnamed files: a temporary name of random letters stands in (not hidden).

namespace windows {

std::string RandomTempName() {
  static std::random_device entropy;
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name = "~Z";
  for (int i = 0; i < 6; ++i) name += kLetters[entropy() % kLetters.size()];
  return name + ".TMP";
}

// The form RandomTempName gives, in any case, as Windows names match.
bool HasTempForm(std::string_view name) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (name.size() != 12 || name[0] != '~' || upper(name[1]) != 'Z') return false;
  for (std::size_t i = 2; i < 8; ++i) {
    if (upper(name[i]) < 'A' || upper(name[i]) > 'Z') return false;
  }
  return name[8] == '.' && upper(name[9]) == 'T' && upper(name[10]) == 'M' && upper(name[11]) == 'P';
}

// A run holds its temporary file by its handle, which shares no deletion: while it is open no
// other run can remove the name, and a later run that can has found the file of an ended run.
// The handle may delete and rename the file itself.
OpenResult CreateHeldTemporary(const std::string& path) {
  return Open(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, CREATE_NEW);
}

}  // namespace windows

using windows::HasTempForm;
using windows::kHatchLockOffset;
using windows::kHatchLockOffsetHigh;
using windows::Open;

bool IsTemporaryName(std::string_view name) { return HasTempForm(name); }


namespace {

// Whether a -k run holds the file by the lock LockForHatch takes: the hidden second name of the
// file it moves, which it has not open.
bool HeldByHatch(const std::wstring& path) {
  HANDLE handle = sys.CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_FILE_NOT_FOUND;
  OVERLAPPED place{};
  place.Offset = kHatchLockOffset;
  place.OffsetHigh = kHatchLockOffsetHigh;
  const bool free = sys.LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0;
  if (free) sys.UnlockFileEx(handle, 0, 1, 0, &place);
  sys.CloseHandle(handle);
  return !free;
}

}  // namespace

void RemoveTemporariesOfEndedRuns(const std::string& dir) {
  const ListingResult listed = OpenListing(dir);
  if (listed.error != kOk) return;
  for (;;) {
    const NameResult next = NextName(*listed.listing);
    if (next.error != kOk || next.name.empty()) return;
    if (!HasTempForm(next.name) || (listed.listing->found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // A run that still holds the file makes the deletion fail with a sharing violation: it stays.
    const std::wstring path = listed.listing->dir + listed.listing->found.cFileName;
    if (!HeldByHatch(path)) sys.DeleteFileW(path.c_str());
  }
}

}  // namespace zadazi::host
