// The Windows host made to act as where the system refuses a kind of call.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include "host/testing.h"
#include "refused_calls.h"

namespace zadazi::testing {

namespace {

using CreateHardLink = BOOL WINAPI(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES);

BOOL WINAPI LinkBetweenVolumes(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES) {
  ::SetLastError(ERROR_NOT_SAME_DEVICE);
  return FALSE;
}

}  // namespace

HardLinksRefused::HardLinksRefused() {
  EXPECT_TRUE(host::ReplaceSystemCall<CreateHardLink>("CreateHardLinkW", LinkBetweenVolumes));
}
HardLinksRefused::~HardLinksRefused() { host::RestoreSystemCalls(); }

// Windows has no unnamed files: every new file gets a temporary name already.
UnnamedFilesRefused::UnnamedFilesRefused() = default;
UnnamedFilesRefused::~UnnamedFilesRefused() = default;

}  // namespace zadazi::testing
