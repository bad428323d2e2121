// The table of the system calls the Windows file system code makes, filled with the system's own.
#include "host/windows/system_calls.h"

namespace zadazi::host::windows {

// Fills one constant table with the system's functions and copies it into the changeable one the
// file system code calls through. The initializers must keep the member order of SystemCalls, and
// an entry left out would be a null pointer that crashes at its first call.
constexpr SystemCalls kSystemsOwnCalls = {
    .CreateFileW = ::CreateFileW,
    .CloseHandle = ::CloseHandle,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .FlushFileBuffers = ::FlushFileBuffers,
    .SetFilePointerEx = ::SetFilePointerEx,
    .GetFileSizeEx = ::GetFileSizeEx,
    .GetFileType = ::GetFileType,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .GetFileInformationByHandleEx = ::GetFileInformationByHandleEx,
    .SetFileInformationByHandle = ::SetFileInformationByHandle,
    .SetFileTime = ::SetFileTime,
    .GetFileAttributesW = ::GetFileAttributesW,
    .SetFileAttributesW = ::SetFileAttributesW,
    .DeleteFileW = ::DeleteFileW,
    .MoveFileExW = ::MoveFileExW,
    .CreateHardLinkW = ::CreateHardLinkW,
    .LockFileEx = ::LockFileEx,
    .UnlockFileEx = ::UnlockFileEx,
    .FindFirstFileW = ::FindFirstFileW,
    .FindFirstFileExW = ::FindFirstFileExW,
    .FindNextFileW = ::FindNextFileW,
    .GetDiskFreeSpaceExW = ::GetDiskFreeSpaceExW,
    .GetDiskFreeSpaceW = ::GetDiskFreeSpaceW,
};

// Filled at compile time, so code run by another file's static initializers already finds every
// entry set.
constinit SystemCalls sys = kSystemsOwnCalls;

}  // namespace zadazi::host::windows
