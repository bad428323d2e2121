// Plain file I/O on Windows hosts: open, read, write, flush, close, erase and lock a file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/file_io.h"
#include "host/windows/file_system_parts.h"
#include "host/testing.h"
#include "host/windows/system_calls.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

using windows::sys;

namespace windows {

ErrorNumber WriteToHandle(HANDLE handle, std::string_view bytes) {
  // Bounded pieces: WriteFile counts in DWORD, and old consoles refuse very large writes.
  constexpr std::size_t kPiece = 32 * 1024;
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(bytes.size() < kPiece ? bytes.size() : kPiece);
    DWORD written = 0;
    if (!sys.WriteFile(handle, bytes.data(), want, &written, nullptr)) {
      return ErrorFromWin32(::GetLastError(), kDiskWriteError);
    }
    // A short count is retried: the next call either goes on or tells why it cannot.
    if (written == 0) return kDiskWriteError;
    bytes.remove_prefix(written);
  }
  return kOk;
}

OpenResult Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return {File{}, kPathNotFound};
  HANDLE handle = sys.CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {File{}, ErrorFromWin32(::GetLastError(), kAccessDenied)};
  return {FromHandle(handle), kOk};
}

}  // namespace windows

using windows::ErrorFromWin32;
using windows::FromHandle;
using windows::Handle;
using windows::IsOpen;
using windows::kHatchLockOffset;
using windows::kHatchLockOffsetHigh;
using windows::Open;

OpenResult OpenForReading(const std::string& path) {
  // A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so it is refused with
  // ERROR_ACCESS_DENIED; devices and pipes (NUL, CON, \\.\pipe\...) are refused here.
  // Other programs may read the file, but not write it while it is held: the CRC is of the
  // bytes the mailer sends. A file open for writing elsewhere (a download still running) gives
  // ERROR_SHARING_VIOLATION here.
  OpenResult result = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (result.error != kOk) return result;
  if (sys.GetFileType(Handle(result.file)) != FILE_TYPE_DISK) {
    sys.CloseHandle(Handle(result.file));
    return {File{}, kAccessDenied};
  }
  return result;
}

WritersKeptOut::WritersKeptOut(const std::string& path) {
  const OpenResult held = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (held.error == kOk) file_ = held.file;
  if (held.error == kSharingViolation) error_ = held.error;
}

WritersKeptOut::~WritersKeptOut() {
  if (IsOpen(file_)) static_cast<void>(CloseFile(file_));  // only held, never written
}

OpenResult CreateNewFile(const std::string& path) {
  // Sharing delete lets an interrupted run remove its half-written file while it is open.
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
}

ReadResult ReadSome(File file, std::span<char> buffer) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  constexpr std::size_t kMaxPiece = 1u << 30;
  const DWORD want = static_cast<DWORD>(buffer.size() < kMaxPiece ? buffer.size() : kMaxPiece);
  DWORD got = 0;
  if (!sys.ReadFile(Handle(file), buffer.data(), want, &got, nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return {0, kOk};
    return {0, ErrorFromWin32(err, kDiskReadError)};
  }
  return {static_cast<std::size_t>(got), kOk};
}

// Windows takes this advice only when a file is opened (FILE_FLAG_SEQUENTIAL_SCAN): a no-op.
void AdviseSequentialReading(File) {}

// Windows cannot be asked for only what its cache holds.
ReadResult ReadInMemoryAt(File file, std::uint64_t, std::span<char>) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  return {0, kOk};
}

ErrorNumber SetReadPosition(File file, std::uint64_t offset) {
  if (!IsOpen(file)) return kFileNotOpen;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!sys.SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN)) {
    return ErrorFromWin32(::GetLastError(), kDiskReadError);
  }
  return kOk;
}

ErrorNumber WriteAll(File file, std::string_view bytes) {
  if (!IsOpen(file)) return kFileNotOpen;
  return windows::WriteToHandle(Handle(file), bytes);
}

ErrorNumber WriteAllAt(File file, std::uint64_t offset, std::string_view bytes) {
  if (!IsOpen(file)) return kFileNotOpen;
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(bytes.size() < kPiece ? bytes.size() : kPiece);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!sys.WriteFile(Handle(file), bytes.data(), want, &written, &at)) {
      return ErrorFromWin32(::GetLastError(), kDiskWriteError);
    }
    if (written == 0) return kDiskWriteError;
    bytes.remove_prefix(written);
    offset += written;
  }
  return kOk;
}

ErrorNumber FlushToDisk(File file) {
  if (!IsOpen(file)) return kFileNotOpen;
  if (!sys.FlushFileBuffers(Handle(file))) return ErrorFromWin32(::GetLastError(), kDiskWriteError);
  return kOk;
}

ErrorNumber FlushFileData(const std::string& path) {
  OpenResult opened = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  // A read-only file, or one another program holds: the system writes it back in its time.
  if (opened.error != kOk) return kOk;
  const ErrorNumber flushed = FlushToDisk(opened.file);
  static_cast<void>(CloseFile(opened.file));  // the flush tells; the close only lets go
  return flushed;
}

SizeResult FileSize(File file) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  LARGE_INTEGER size{};
  if (!sys.GetFileSizeEx(Handle(file), &size)) return {0, ErrorFromWin32(::GetLastError(), kDiskReadError)};
  return {static_cast<std::uint64_t>(size.QuadPart), kOk};
}

ErrorNumber CloseFile(File& file) {
  if (!IsOpen(file)) {
    file.handle = -1;
    return kFileNotOpen;
  }
  HANDLE handle = Handle(file);
  file.handle = -1;
  if (!sys.CloseHandle(handle)) return ErrorFromWin32(::GetLastError(), kDiskWriteError);
  return kOk;
}

ErrorNumber EraseFile(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return kPathNotFound;
  if (!sys.DeleteFileW(wide->c_str())) return ErrorFromWin32(::GetLastError(), kAccessDenied);
  return kOk;
}

OpenResult LockForHatch(const std::string& path, LockKind kind) {
  OpenResult opened = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (opened.error != kOk) return opened;
  // One byte far past any end: locking it keeps no program from reading or writing the file.
  OVERLAPPED place{};
  place.Offset = kHatchLockOffset;
  place.OffsetHigh = kHatchLockOffsetHigh;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!sys.LockFileEx(Handle(opened.file), flags, 0, 1, 0, &place) && ::GetLastError() == ERROR_LOCK_VIOLATION) {
    static_cast<void>(CloseFile(opened.file));  // only read: its close loses nothing
    return {File{}, kLockViolation};
  }
  return opened;
}

}  // namespace zadazi::host
