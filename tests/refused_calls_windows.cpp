// The Windows host made to act as where the system refuses a kind of call.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "host/testing.h"
#include "refused_calls.h"

namespace zadazi::testing {

namespace {

using CreateHardLink = BOOL WINAPI(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES);
using SetFileInformation = BOOL WINAPI(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

const char* throwWords = nullptr;
int renames = 0;

BOOL WINAPI LinkBetweenVolumes(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES) {
  ::SetLastError(ERROR_NOT_SAME_DEVICE);
  return FALSE;
}

// The first rename names the TIC file; the second, which would name the next file, throws.
BOOL WINAPI SetInformationThrowingAtTheSecondRename(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                                    DWORD size) {
  if (kind == FileRenameInfo && ++renames == 2) {
    if (throwWords != nullptr) throw std::runtime_error(throwWords);
    throw 42;
  }
  return host::SystemsOwnCall<SetFileInformation>("SetFileInformationByHandle")(file, kind, information, size);
}

}  // namespace

HardLinksRefused::HardLinksRefused() {
  EXPECT_TRUE(host::ReplaceSystemCall<CreateHardLink>("CreateHardLinkW", LinkBetweenVolumes));
}
HardLinksRefused::~HardLinksRefused() { host::RestoreSystemCalls(); }

// Windows has no unnamed files: every new file gets a temporary name already.
UnnamedFilesRefused::UnnamedFilesRefused() = default;
UnnamedFilesRefused::~UnnamedFilesRefused() = default;

ThrowsOncePublishing::ThrowsOncePublishing(const char* words) {
  throwWords = words;
  renames = 0;
  EXPECT_TRUE(host::ReplaceSystemCall<SetFileInformation>("SetFileInformationByHandle",
                                                          SetInformationThrowingAtTheSecondRename));
}
ThrowsOncePublishing::~ThrowsOncePublishing() { host::RestoreSystemCalls(); }

}  // namespace zadazi::testing
