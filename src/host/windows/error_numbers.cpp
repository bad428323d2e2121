// What Windows' error codes mean: the one translation into the run's error numbers, and the
// kinds of refusal that several operations tell apart.

#include "host/windows/file_system_parts.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

namespace windows {

ErrorNumber ErrorFromWin32(DWORD err, ErrorNumber fallback) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_SHARING_VIOLATION:
      return kSharingViolation;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return kAccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kFileExists;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return kDiskWriteError;
    case ERROR_INVALID_HANDLE:
      return kFileNotOpen;
    default:
      return fallback;
  }
}

// Without hard links (FAT, some network shares) CreateHardLinkW fails with one of these.
bool MeansNoHardLinks(DWORD err) { return err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED; }

}  // namespace windows

}  // namespace zadazi::host
