// Which file a name or an open file is on Windows hosts, and giving a copy the time of its
// original.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "host/file_identity.h"
#include "host/windows/file_system_parts.h"
#include "host/windows/system_calls.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

using windows::sys;

using windows::ErrorFromWin32;
using windows::Handle;
using windows::IsOpen;

namespace {

constexpr std::int64_t kEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601

std::int64_t NanosecondsFromFileTime(FILETIME time) {
  const std::int64_t ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                       time.dwLowDateTime);
  return (ticks - kEpochAsFileTime) * 100;
}

FILETIME FileTimeFromNanoseconds(std::int64_t nanoseconds) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(nanoseconds / 100 + kEpochAsFileTime);
  FILETIME time{};
  time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

}  // namespace

namespace windows {

IdentityResult IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!sys.GetFileInformationByHandle(handle, &info)) {
    return {FileIdentity{}, ErrorFromWin32(::GetLastError(), kDiskReadError)};
  }
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.modifiedNanoseconds = NanosecondsFromFileTime(info.ftLastWriteTime);
  identity.mode = 0;
  identity.isSymbolicLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return {identity, kOk};
}

}  // namespace windows

using windows::IdentityOfHandle;

ErrorNumber ProbeName(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return kPathNotFound;
  if (sys.GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) return kOk;
  // Windows itself tells a free name (ERROR_FILE_NOT_FOUND) from a missing directory
  // (ERROR_PATH_NOT_FOUND).
  return ErrorFromWin32(::GetLastError(), kAccessDenied);
}

namespace {

// An existing file or directory opened for its attributes only and sharing everything, so that
// no other open of it can be in the way; INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenForAttributes(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return INVALID_HANDLE_VALUE;
  return sys.CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Volume serial and file index of an existing file or directory.
ErrorNumber IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle = OpenForAttributes(path);
  if (handle == INVALID_HANDLE_VALUE) return ErrorFromWin32(::GetLastError(), kAccessDenied);
  const bool ok = sys.GetFileInformationByHandle(handle, &info) != 0;
  const ErrorNumber error = ok ? kOk : ErrorFromWin32(::GetLastError(), kDiskReadError);
  sys.CloseHandle(handle);
  return error;
}

}  // namespace

SameFileResult SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (const ErrorNumber error = IdentityOf(a, ia); error != kOk) return {false, error};
  if (const ErrorNumber error = IdentityOf(b, ib); error != kOk) return {false, error};
  return {ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
              ia.nFileIndexLow == ib.nFileIndexLow,
          kOk};
}

namespace {

// The file id of an existing file: 128 bits where the file system has them (ReFS), else the
// file index.
ErrorNumber FileIdOf(const std::string& path, FILE_ID_INFO& id) {
  HANDLE handle = OpenForAttributes(path);
  if (handle == INVALID_HANDLE_VALUE) return ErrorFromWin32(::GetLastError(), kAccessDenied);
  id = FILE_ID_INFO{};
  bool ok = sys.GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
  if (!ok) {
    BY_HANDLE_FILE_INFORMATION info{};
    ok = sys.GetFileInformationByHandle(handle, &info) != 0;
    const DWORD index[] = {info.nFileIndexLow, info.nFileIndexHigh};
    std::memcpy(id.FileId.Identifier, index, sizeof index);
  }
  const ErrorNumber error = ok ? kOk : ErrorFromWin32(::GetLastError(), kDiskReadError);
  sys.CloseHandle(handle);
  return error;
}

}  // namespace

SameFileResult LinkedFile(const std::string& from, const std::string& to) {
  FILE_ID_INFO a{}, b{};
  if (const ErrorNumber error = FileIdOf(from, a); error != kOk) return {false, error};
  if (const ErrorNumber error = FileIdOf(to, b); error != kOk) return {false, error};
  return {std::memcmp(a.FileId.Identifier, b.FileId.Identifier, sizeof a.FileId.Identifier) == 0, kOk};
}

IdentityResult IdentityOfFile(File file) {
  if (!IsOpen(file)) return {FileIdentity{}, kFileNotOpen};
  return IdentityOfHandle(Handle(file));
}

IdentityResult IdentityOfPath(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return {FileIdentity{}, kPathNotFound};
  HANDLE handle = sys.CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {FileIdentity{}, ErrorFromWin32(::GetLastError(), kAccessDenied)};
  IdentityResult result = IdentityOfHandle(handle);
  sys.CloseHandle(handle);
  const DWORD attributes = sys.GetFileAttributesW(wide->c_str());
  result.identity.isSymbolicLink =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return result;
}

ErrorNumber CopyModeAndTime(File file, const FileIdentity& like) {
  if (!IsOpen(file)) return kFileNotOpen;
  // The time only: a read-only attribute would keep the mailer from deleting the copy once sent.
  const FILETIME modified = FileTimeFromNanoseconds(like.modifiedNanoseconds);
  if (!sys.SetFileTime(Handle(file), nullptr, nullptr, &modified)) {
    return ErrorFromWin32(::GetLastError(), kAccessDenied);
  }
  return kOk;
}

}  // namespace zadazi::host
