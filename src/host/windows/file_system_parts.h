// What the Windows file system's own files share: the handle inside a File, the kinds of refusal
// several operations tell apart, the temporary names and the listing's state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/directory_listing.h"
#include "host/errors.h"
#include "host/file_identity.h"
#include "host/file_io.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

struct ListingState {
  HANDLE search = INVALID_HANDLE_VALUE;
  std::wstring dir;
  WIN32_FIND_DATAW found{};
  bool foundAhead = false;  // found holds a name NextName has not given yet
  std::string name;         // the one NextName gave last
};

namespace windows {

inline HANDLE Handle(File file) { return reinterpret_cast<HANDLE>(file.handle); }

inline File FromHandle(HANDLE handle) { return File{reinterpret_cast<std::intptr_t>(handle)}; }

inline bool IsOpen(File file) { return file.handle != -1 && file.handle != 0; }

OpenResult Open(const std::string& path, DWORD access, DWORD share, DWORD disposition);

// Without hard links (FAT, some network shares) CreateHardLinkW fails with one of these.
bool MeansNoHardLinks(DWORD err);

// The byte LockForHatch locks, far past any end.
inline constexpr DWORD kHatchLockOffset = 0xFFFFFFFEu;
inline constexpr DWORD kHatchLockOffsetHigh = 0x7FFFFFFFu;

inline constexpr int kTempNameTries = 100;

// A temporary name of the form ~ZLLLLLL.TMP that nobody can guess.
std::string RandomTempName();
// The form RandomTempName gives, in any case, as Windows names match.
bool HasTempForm(std::string_view name);
// Creates the temporary file at path, held by the run's handle.
OpenResult CreateHeldTemporary(const std::string& path);

IdentityResult IdentityOfHandle(HANDLE handle);

}  // namespace windows

}  // namespace zadazi::host
