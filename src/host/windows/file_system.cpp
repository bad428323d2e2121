// File system operations on Windows hosts.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/file_system.h"
#include "host/paths.h"
#include "host/testing.h"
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
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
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

ErrorNumber WriteToHandle(HANDLE handle, std::string_view bytes) {
  // Bounded pieces: WriteFile counts in DWORD, and old consoles refuse very large writes.
  constexpr std::size_t kPiece = 32 * 1024;
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(bytes.size() < kPiece ? bytes.size() : kPiece);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), want, &written, nullptr)) {
      return ErrorFromWin32(::GetLastError(), kDiskWriteError);
    }
    // A short count is retried: the next call either goes on or tells why it cannot.
    if (written == 0) return kDiskWriteError;
    bytes.remove_prefix(written);
  }
  return kOk;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  // No best fit: "é" must not quietly become "e", which names another file.
  const int size = static_cast<int>(wide.size());
  const char lost[] = {kLostCharacter, '\0'};
  const int length =
      ::WideCharToMultiByte(866, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, lost, nullptr);
  if (length <= 0) return std::string(1, kLostCharacter);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  if (::WideCharToMultiByte(866, WC_NO_BEST_FIT_CHARS, wide.data(), size, narrow.data(), length, lost,
                            nullptr) != length) {
    return std::string(1, kLostCharacter);
  }
  return narrow;
}

// Paths are code page 866 bytes; Win32 takes UTF-16. A NUL among the bytes would silently
// cut the name short, so such a path has no wide form and fails as an invalid name.
std::optional<std::wstring> Wide(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (path.empty()) return std::wstring();
  const int size = static_cast<int>(path.size());
  const int length = ::MultiByteToWideChar(866, 0, path.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(866, 0, path.data(), size, wide.data(), length) != length) {
    return std::nullopt;
  }
  return wide;
}

}  // namespace windows

namespace {

using windows::ErrorFromWin32;

HANDLE Handle(File file) { return reinterpret_cast<HANDLE>(file.handle); }

File FromHandle(HANDLE handle) { return File{reinterpret_cast<std::intptr_t>(handle)}; }

bool IsOpen(File file) { return file.handle != -1 && file.handle != 0; }

OpenResult Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return {File{}, kPathNotFound};
  HANDLE handle = ::CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {File{}, ErrorFromWin32(::GetLastError(), kAccessDenied)};
  return {FromHandle(handle), kOk};
}

// Without hard links (FAT, some network shares) CreateHardLinkW fails with one of these.
bool MeansNoHardLinks(DWORD err) { return err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED; }

}  // namespace

OpenResult OpenForReading(const std::string& path) {
  // A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so it is refused with
  // ERROR_ACCESS_DENIED; devices and pipes (NUL, CON, \\.\pipe\...) are refused here.
  OpenResult result = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (result.error != kOk) return result;
  if (::GetFileType(Handle(result.file)) != FILE_TYPE_DISK) {
    ::CloseHandle(Handle(result.file));
    return {File{}, kAccessDenied};
  }
  return result;
}

OpenResult CreateNewFile(const std::string& path) {
  // Sharing delete lets an interrupted run remove its half-written file while it is open.
  return Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
}

OpenResult OpenForAppending(const std::string& path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the current end.
  return Open(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
              OPEN_EXISTING);
}

ReadResult ReadSome(File file, std::span<char> buffer) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  constexpr std::size_t kMaxPiece = 1u << 30;
  const DWORD want = static_cast<DWORD>(buffer.size() < kMaxPiece ? buffer.size() : kMaxPiece);
  DWORD got = 0;
  if (!::ReadFile(Handle(file), buffer.data(), want, &got, nullptr)) {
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
  if (!::SetFilePointerEx(Handle(file), to, nullptr, FILE_BEGIN)) {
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
    if (!::WriteFile(Handle(file), bytes.data(), want, &written, &at)) {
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
  if (!::FlushFileBuffers(Handle(file))) return ErrorFromWin32(::GetLastError(), kDiskWriteError);
  return kOk;
}

ErrorNumber FlushFileData(const std::string& path) {
  OpenResult opened = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  // A read-only file, or one another program holds: the system writes it back in its time.
  if (opened.error != kOk) return kOk;
  const ErrorNumber flushed = FlushToDisk(opened.file);
  CloseFile(opened.file);
  return flushed;
}

SizeResult FileSize(File file) {
  if (!IsOpen(file)) return {0, kFileNotOpen};
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Handle(file), &size)) return {0, ErrorFromWin32(::GetLastError(), kDiskReadError)};
  return {static_cast<std::uint64_t>(size.QuadPart), kOk};
}

ErrorNumber CloseFile(File& file) {
  if (!IsOpen(file)) {
    file.handle = -1;
    return kFileNotOpen;
  }
  HANDLE handle = Handle(file);
  file.handle = -1;
  if (!::CloseHandle(handle)) return ErrorFromWin32(::GetLastError(), kDiskWriteError);
  return kOk;
}

ErrorNumber LinkNoReplace(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> wideFrom = windows::Wide(from);
  const std::optional<std::wstring> wideTo = windows::Wide(to);
  if (!wideFrom || !wideTo) return kPathNotFound;
  // CreateHardLinkW never replaces: a taken name gives ERROR_ALREADY_EXISTS.
  if (::CreateHardLinkW(wideTo->c_str(), wideFrom->c_str(), nullptr)) return kOk;
  const DWORD linkError = ::GetLastError();
  if (!MeansNoHardLinks(linkError)) return ErrorFromWin32(linkError, kAccessDenied);
  // No hard links here: move the file instead. Without MOVEFILE_REPLACE_EXISTING the move
  // never replaces `to`. `from` is then gone, which callers tolerate because they erase it
  // next and a missing name is fine there.
  if (::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), 0)) return kOk;
  return ErrorFromWin32(::GetLastError(), kAccessDenied);
}

bool ClearReadOnly(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return false;
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  return ::SetFileAttributesW(wide->c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

ErrorNumber SetReadOnly(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return kPathNotFound;
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !::SetFileAttributesW(wide->c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
    return ErrorFromWin32(::GetLastError(), kAccessDenied);
  }
  return kOk;
}

ErrorNumber EraseFile(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return kPathNotFound;
  if (!::DeleteFileW(wide->c_str())) return ErrorFromWin32(::GetLastError(), kAccessDenied);
  return kOk;
}

// Win32 has no call to push a directory's entries; the file system commits names itself.
ErrorNumber FlushDirectory(const std::string& /*dir*/) { return kOk; }

ErrorNumber ProbeName(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return kPathNotFound;
  if (::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) return kOk;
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
  return ::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Volume serial and file index of an existing file or directory.
bool IdentityOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle = OpenForAttributes(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  return ok;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!IdentityOf(a, ia) || !IdentityOf(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

namespace {

// The file id of an existing file: 128 bits where the file system has them (ReFS), else the
// file index.
bool FileIdOf(const std::string& path, FILE_ID_INFO& id) {
  HANDLE handle = OpenForAttributes(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  id = FILE_ID_INFO{};
  bool ok = ::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
  if (!ok) {
    BY_HANDLE_FILE_INFORMATION info{};
    ok = ::GetFileInformationByHandle(handle, &info) != 0;
    const DWORD index[] = {info.nFileIndexLow, info.nFileIndexHigh};
    std::memcpy(id.FileId.Identifier, index, sizeof index);
  }
  ::CloseHandle(handle);
  return ok;
}

}  // namespace

bool LinkedFile(const std::string& from, const std::string& to) {
  FILE_ID_INFO a{}, b{};
  if (!FileIdOf(from, a) || !FileIdOf(to, b)) return false;
  return std::memcmp(a.FileId.Identifier, b.FileId.Identifier, sizeof a.FileId.Identifier) == 0;
}

std::string LongPathName(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide || wide->empty()) return path;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetLongPathNameW(wide->c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return path;  // nothing of that name: the open tells
    if (length < buffer.size()) return windows::Narrow(std::wstring(buffer.data(), length));
    buffer.resize(length);
  }
}

std::string CurrentDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) break;
    if (length < buffer.size()) {
      std::wstring dir(buffer.data(), length);
      // Only a drive's root ("C:\") keeps its final backslash.
      const bool driveRoot = dir.size() == 3 && dir[1] == L':';
      if (!driveRoot && dir.size() > 1 && dir.back() == L'\\') dir.pop_back();
      const std::string narrow = windows::Narrow(dir);
      if (narrow.empty()) break;
      return narrow;
    }
    // Too small: `length` is the size needed, terminating NUL included.
    buffer.resize(length);
  }
  // The directory cannot be named: "." still resolves relative paths.
  return ".";
}

}  // namespace zadazi::host

// ---- Files published whole, identity, listing, copying --------------------------------------
// Windows has no unnamed files: a temporary name of random letters stands in (not hidden).
#include <random>

namespace zadazi::host {

namespace {

constexpr int kTempNameTries = 100;
bool hardLinksRefused = false;  // tests only
constexpr std::int64_t kEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601

std::string RandomTempName() {
  static std::random_device entropy;
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name = "~Z";
  for (int i = 0; i < 6; ++i) name += kLetters[entropy() % kLetters.size()];
  return name + ".TMP";
}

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

IdentityResult IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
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

}  // namespace

// Windows always uses temporary names.
void UseTempNamesForTesting(bool /*use*/) {}

UnnamedResult CreateUnnamedFile(const std::string& dir) {
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string path = dir + RandomTempName();
    const OpenResult created = CreateNewFile(path);
    if (created.error == kFileExists) continue;
    if (created.error != kOk) return {UnnamedFile{}, created.error};
    const IdentityResult identity = IdentityOfHandle(Handle(created.file));
    if (identity.error != kOk) {
      File file = created.file;
      CloseFile(file);
      EraseFile(path);
      return {UnnamedFile{}, identity.error};
    }
    return {UnnamedFile{created.file, dir, path, identity.identity.device, identity.identity.inode}, kOk};
  }
  // Only someone filling the directory with such names on purpose gets here.
  return {UnnamedFile{}, kAccessDenied};
}

ErrorNumber PublishFile(UnnamedFile& unnamed, const std::string& finalPath) {
  // A file cannot be renamed while this handle is open; a name taken keeps the temporary
  // file for the next try.
  if (IsOpen(unnamed.file)) {
    const ErrorNumber closed = CloseFile(unnamed.file);
    if (closed != kOk) return closed;
  }
  const std::optional<std::wstring> wideFrom = windows::Wide(unnamed.tempPath);
  const std::optional<std::wstring> wideTo = windows::Wide(finalPath);
  if (!wideFrom || !wideTo) return kPathNotFound;
  if (!::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_WRITE_THROUGH)) {
    return ErrorFromWin32(::GetLastError(), kAccessDenied);
  }
  unnamed.tempPath.clear();
  return kOk;
}

// The rename that published the file needed it closed, and moves the file itself.
ErrorNumber ConfirmPublished(UnnamedFile& /*unnamed*/, const std::string& /*finalPath*/) { return kOk; }

void DiscardUnnamedFile(UnnamedFile& unnamed) {
  if (IsOpen(unnamed.file)) CloseFile(unnamed.file);
  if (!unnamed.tempPath.empty()) EraseFile(unnamed.tempPath);
  unnamed.tempPath.clear();
}

void RemoveTempFilesOfEndedRuns(const std::string& /*dir*/, const std::vector<std::string>& /*names*/) {}

void RefuseHardLinksForTesting(bool refuse) { hardLinksRefused = refuse; }

ErrorNumber HardLinkNoReplace(const std::string& from, const std::string& to) {
  if (hardLinksRefused) return kNotSameDevice;
  const std::optional<std::wstring> wideFrom = windows::Wide(from);
  const std::optional<std::wstring> wideTo = windows::Wide(to);
  if (!wideFrom || !wideTo) return kPathNotFound;
  if (::CreateHardLinkW(wideTo->c_str(), wideFrom->c_str(), nullptr)) return kOk;
  const DWORD error = ::GetLastError();
  if (error == ERROR_NOT_SAME_DEVICE || MeansNoHardLinks(error)) return kNotSameDevice;
  return ErrorFromWin32(error, kAccessDenied);
}

UnnamedResult OpenForLinking(const std::string& path, const std::string& dir) {
  if (hardLinksRefused) return {UnnamedFile{}, kNotSameDevice};
  const std::optional<std::wstring> wideFrom = windows::Wide(path);
  if (!wideFrom) return {UnnamedFile{}, kPathNotFound};
  // No file can be named by its handle here: the second name is made now, hidden under a
  // temporary name, and renamed when the hatch is published.
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string temp = dir + RandomTempName();
    const std::optional<std::wstring> wideTemp = windows::Wide(temp);
    if (!wideTemp) return {UnnamedFile{}, kPathNotFound};
    if (!::CreateHardLinkW(wideTemp->c_str(), wideFrom->c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      if (error == ERROR_NOT_SAME_DEVICE || MeansNoHardLinks(error)) return {UnnamedFile{}, kNotSameDevice};
      return {UnnamedFile{}, ErrorFromWin32(error, kAccessDenied)};
    }
    const IdentityResult identity = IdentityOfPath(temp);
    if (identity.error != kOk) {
      EraseFile(temp);
      return {UnnamedFile{}, identity.error};
    }
    return {UnnamedFile{File{}, dir, temp, identity.identity.device, identity.identity.inode}, kOk};
  }
  return {UnnamedFile{}, kAccessDenied};
}

OpenResult LockForHatch(const std::string& path, LockKind kind) {
  OpenResult opened = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (opened.error != kOk) return opened;
  // One byte far past any end: locking it keeps no program from reading or writing the file.
  OVERLAPPED place{};
  place.Offset = 0xFFFFFFFEu;
  place.OffsetHigh = 0x7FFFFFFFu;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!::LockFileEx(Handle(opened.file), flags, 0, 1, 0, &place) && ::GetLastError() == ERROR_LOCK_VIOLATION) {
    CloseFile(opened.file);
    return {File{}, kLockViolation};
  }
  return opened;
}

bool MayHardLink(const FileIdentity& file, const std::string& dir) {
  if (hardLinksRefused) return false;
  const IdentityResult directory = IdentityOfPath(dir);
  return directory.error == kOk && directory.identity.device == file.device;
}

IdentityResult IdentityOfFile(File file) {
  if (!IsOpen(file)) return {FileIdentity{}, kFileNotOpen};
  return IdentityOfHandle(Handle(file));
}

IdentityResult IdentityOfPath(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return {FileIdentity{}, kPathNotFound};
  HANDLE handle = ::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {FileIdentity{}, ErrorFromWin32(::GetLastError(), kAccessDenied)};
  IdentityResult result = IdentityOfHandle(handle);
  ::CloseHandle(handle);
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  result.identity.isSymbolicLink =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return result;
}

ErrorNumber CopyModeAndTime(File file, const FileIdentity& like) {
  if (!IsOpen(file)) return kFileNotOpen;
  // The time only: a read-only attribute would keep the mailer from deleting the copy once sent.
  const FILETIME modified = FileTimeFromNanoseconds(like.modifiedNanoseconds);
  if (!::SetFileTime(Handle(file), nullptr, nullptr, &modified)) {
    return ErrorFromWin32(::GetLastError(), kAccessDenied);
  }
  return kOk;
}

NamesResult ListNames(const std::string& dir) {
  NamesResult result;
  const std::optional<std::wstring> pattern = windows::Wide(dir + "*");
  if (!pattern) {
    result.error = kPathNotFound;
    return result;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern->c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) result.error = ErrorFromWin32(error, kAccessDenied);
    return result;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") result.names.push_back(windows::Narrow(name));
  } while (::FindNextFileW(search, &found));
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) result.error = ErrorFromWin32(error, kDiskReadError);
  ::FindClose(search);
  return result;
}

// Windows copies files whole or not at all; the run reads and writes blocks itself.
ReadResult CopyFileRange(File /*from*/, File /*to*/, std::size_t /*count*/) { return {0, kNotSameDevice}; }

}  // namespace zadazi::host
