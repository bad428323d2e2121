// File system operations on Windows hosts.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
  // Other programs may read the file, but not write it while it is held: the CRC is of the
  // bytes the mailer sends. A file open for writing elsewhere (a download still running) gives
  // ERROR_SHARING_VIOLATION here.
  OpenResult result = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (result.error != kOk) return result;
  if (::GetFileType(Handle(result.file)) != FILE_TYPE_DISK) {
    ::CloseHandle(Handle(result.file));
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
  if (IsOpen(file_)) CloseFile(file_);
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

// Windows tells a directory's access only through its security descriptor: the create itself says.
ErrorNumber MayCreateFilesIn(const std::string& /*dir*/) { return kOk; }

SpaceResult FreeSpace(const std::string& dir) {
  const std::optional<std::wstring> wide = windows::Wide(dir);
  ULARGE_INTEGER available{};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!wide || !::GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr) ||
      !::GetDiskFreeSpaceW(wide->c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    return {};
  }
  return {available.QuadPart, static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector, true};
}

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
// The byte LockForHatch locks, far past any end.
constexpr DWORD kHatchLockOffset = 0xFFFFFFFEu;
constexpr DWORD kHatchLockOffsetHigh = 0x7FFFFFFFu;
constexpr std::int64_t kEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601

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
    const OpenResult created = CreateHeldTemporary(path);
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

namespace {

// The hidden second name of a file -k moves is not held open (a handle that may rename it would
// keep every other program from opening the file); the hatch's lock on the file holds it.
ErrorNumber RenameByPath(UnnamedFile& unnamed, const std::string& finalPath) {
  const std::optional<std::wstring> wideFrom = windows::Wide(unnamed.tempPath);
  const std::optional<std::wstring> wideTo = windows::Wide(finalPath);
  if (!wideFrom || !wideTo) return kPathNotFound;
  if (!::MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return ErrorFromWin32(error, kAccessDenied);
    // A second name of a file another program holds without sharing its deletion (the file
    // hatched with -k) cannot be renamed, but it can be linked: the final name is a link of
    // its own, and the hidden one goes where the system lets it, else with the temporaries of
    // ended runs.
    if (!::CreateHardLinkW(wideTo->c_str(), wideFrom->c_str(), nullptr)) {
      return ErrorFromWin32(::GetLastError(), kAccessDenied);
    }
    ::DeleteFileW(wideFrom->c_str());
  }
  unnamed.tempPath.clear();
  return kOk;
}

}  // namespace

ErrorNumber PublishFile(UnnamedFile& unnamed, const std::string& finalPath) {
  // Renamed through the run's own handle, which holds the file until then: no other run can
  // take it for an ended run's. A name taken keeps the temporary file for the next try.
  if (!IsOpen(unnamed.file)) return unnamed.tempPath.empty() ? kFileNotOpen : RenameByPath(unnamed, finalPath);
  const std::optional<std::wstring> wideTo = windows::Wide(finalPath);
  if (!wideTo) return kPathNotFound;
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + wideTo->size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(bytes, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(wideTo->size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, wideTo->data(), rename->FileNameLength);
  if (!::SetFileInformationByHandle(Handle(unnamed.file), FileRenameInfo, rename, static_cast<DWORD>(bytes))) {
    return ErrorFromWin32(::GetLastError(), kAccessDenied);
  }
  unnamed.tempPath.clear();
  // Named, the file needs holding no more; the handle that may delete it would keep tossers
  // and mailers from opening it.
  CloseFile(unnamed.file);
  return kOk;
}

// The rename moved the file itself, and let go of it.
ErrorNumber ConfirmPublished(UnnamedFile& /*unnamed*/, const std::string& /*finalPath*/) { return kOk; }

void DiscardUnnamedFile(UnnamedFile& unnamed) {
  if (IsOpen(unnamed.file)) CloseFile(unnamed.file);
  if (!unnamed.tempPath.empty()) EraseFile(unnamed.tempPath);
  unnamed.tempPath.clear();
}

bool IsTemporaryName(std::string_view name) { return HasTempForm(name); }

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
  place.Offset = kHatchLockOffset;
  place.OffsetHigh = kHatchLockOffsetHigh;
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

struct ListingState {
  HANDLE search = INVALID_HANDLE_VALUE;
  std::wstring dir;
  WIN32_FIND_DATAW found{};
  bool foundAhead = false;  // found holds a name NextName has not given yet
  std::string name;         // the one NextName gave last
};

void ListingCloser::operator()(ListingState* listing) const {
  if (listing->search != INVALID_HANDLE_VALUE) ::FindClose(listing->search);
  delete listing;
}

ListingResult OpenListing(const std::string& dir) {
  DirectoryListing listing(new ListingState);
  const std::optional<std::wstring> wide = windows::Wide(dir);
  if (!wide) return {nullptr, kPathNotFound};
  listing->dir = *wide;
  const std::wstring pattern = *wide + L"*";
  listing->search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->found, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing->search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return {nullptr, ErrorFromWin32(error, kAccessDenied)};
  } else {
    listing->foundAhead = true;
  }
  return {std::move(listing), kOk};
}

NameResult NextName(ListingState& listing) {
  for (;;) {
    if (!listing.foundAhead) {
      if (listing.search == INVALID_HANDLE_VALUE) return {{}, kOk};
      if (!::FindNextFileW(listing.search, &listing.found)) {
        const DWORD error = ::GetLastError();
        ::FindClose(listing.search);
        listing.search = INVALID_HANDLE_VALUE;
        return {{}, error == ERROR_NO_MORE_FILES ? kOk : ErrorFromWin32(error, kDiskReadError)};
      }
    }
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
  const std::wstring path = listing.dir + listing.found.cFileName;
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {0, ErrorFromWin32(::GetLastError(), kAccessDenied)};
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(buffer.size() < (1u << 30) ? buffer.size() : (1u << 30));
  const BOOL read = ::ReadFile(handle, buffer.data(), want, &got, nullptr);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!read) return {0, ErrorFromWin32(error, kDiskReadError)};
  return {static_cast<std::size_t>(got), kOk};
}

namespace {

// Whether a -k run holds the file by the lock LockForHatch takes: the hidden second name of the
// file it moves, which it has not open.
bool HeldByHatch(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_FILE_NOT_FOUND;
  OVERLAPPED place{};
  place.Offset = kHatchLockOffset;
  place.OffsetHigh = kHatchLockOffsetHigh;
  const bool free = ::LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0;
  if (free) ::UnlockFileEx(handle, 0, 1, 0, &place);
  ::CloseHandle(handle);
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
    if (!HeldByHatch(path)) ::DeleteFileW(path.c_str());
  }
}

}  // namespace zadazi::host
