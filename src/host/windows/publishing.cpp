// Files published whole on Windows hosts: written under a temporary name held by the run, then
// renamed to their final name without ever replacing a file, and second names for files held
// open.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "host/windows/file_system_parts.h"
#include "host/publishing.h"
#include "host/testing.h"
#include "host/windows/system_calls.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

using windows::sys;

using windows::CreateHeldTemporary;
using windows::ErrorFromWin32;
using windows::Handle;
using windows::IdentityOfHandle;
using windows::IsOpen;
using windows::kTempNameTries;
using windows::MeansNoHardLinks;
using windows::Open;
using windows::RandomTempName;

// Windows has no unnamed files: every new file gets a temporary name.
UnnamedResult CreateUnnamedFile(const std::string& dir) {
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string path = dir + RandomTempName();
    const OpenResult created = CreateHeldTemporary(path);
    if (created.error == kFileExists) continue;
    if (created.error != kOk) return {UnnamedFile{}, created.error};
    const IdentityResult identity = IdentityOfHandle(Handle(created.file));
    if (identity.error != kOk) {
      // Nothing was written yet: the temporary goes again, as far as it can.
      File file = created.file;
      static_cast<void>(CloseFile(file));
      static_cast<void>(EraseFile(path));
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
  if (!sys.MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return ErrorFromWin32(error, kAccessDenied);
    // A second name of a file another program holds without sharing its deletion (the file
    // hatched with -k) cannot be renamed, but it can be linked: the final name is a link of
    // its own, and the hidden one goes where the system lets it, else with the temporaries of
    // ended runs.
    if (!sys.CreateHardLinkW(wideTo->c_str(), wideFrom->c_str(), nullptr)) {
      return ErrorFromWin32(::GetLastError(), kAccessDenied);
    }
    sys.DeleteFileW(wideFrom->c_str());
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
  if (!sys.SetFileInformationByHandle(Handle(unnamed.file), FileRenameInfo, rename, static_cast<DWORD>(bytes))) {
    return ErrorFromWin32(::GetLastError(), kAccessDenied);
  }
  unnamed.tempPath.clear();
  // Named, the file needs holding no more; the handle that may delete it would keep tossers
  // and mailers from opening it.
  // Renamed whole through the handle, whose close now only lets go of it.
  static_cast<void>(CloseFile(unnamed.file));
  return kOk;
}

// The rename moved the file itself, and let go of it.
ErrorNumber ConfirmPublished(UnnamedFile& /*unnamed*/, const std::string& /*finalPath*/) { return kOk; }

void DiscardUnnamedFile(UnnamedFile& unnamed) {
  // Nothing of a discarded file is kept: a close or erase that fails has nothing left to lose,
  // and a temporary name left is removed by a later run.
  if (IsOpen(unnamed.file)) static_cast<void>(CloseFile(unnamed.file));
  if (!unnamed.tempPath.empty()) static_cast<void>(EraseFile(unnamed.tempPath));
  unnamed.tempPath.clear();
}

ErrorNumber HardLinkNoReplace(const std::string& from, const std::string& to) {
  const std::optional<std::wstring> wideFrom = windows::Wide(from);
  const std::optional<std::wstring> wideTo = windows::Wide(to);
  if (!wideFrom || !wideTo) return kPathNotFound;
  if (sys.CreateHardLinkW(wideTo->c_str(), wideFrom->c_str(), nullptr)) return kOk;
  const DWORD error = ::GetLastError();
  if (error == ERROR_NOT_SAME_DEVICE || MeansNoHardLinks(error)) return kNotSameDevice;
  return ErrorFromWin32(error, kAccessDenied);
}

UnnamedResult OpenForLinking(const std::string& path, const std::string& dir) {
  const std::optional<std::wstring> wideFrom = windows::Wide(path);
  if (!wideFrom) return {UnnamedFile{}, kPathNotFound};
  // No file can be named by its handle here: the second name is made now, hidden under a
  // temporary name, and renamed when the hatch is published.
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const std::string temp = dir + RandomTempName();
    const std::optional<std::wstring> wideTemp = windows::Wide(temp);
    if (!wideTemp) return {UnnamedFile{}, kPathNotFound};
    if (!sys.CreateHardLinkW(wideTemp->c_str(), wideFrom->c_str(), nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      if (error == ERROR_NOT_SAME_DEVICE || MeansNoHardLinks(error)) return {UnnamedFile{}, kNotSameDevice};
      return {UnnamedFile{}, ErrorFromWin32(error, kAccessDenied)};
    }
    const IdentityResult identity = IdentityOfPath(temp);
    if (identity.error != kOk) {
      static_cast<void>(EraseFile(temp));  // the trial name goes again, as far as it can
      return {UnnamedFile{}, identity.error};
    }
    return {UnnamedFile{File{}, dir, temp, identity.identity.device, identity.identity.inode}, kOk};
  }
  return {UnnamedFile{}, kAccessDenied};
}

bool MayHardLink(const FileIdentity& file, const std::string& dir) {
  const IdentityResult directory = IdentityOfPath(dir);
  return directory.error == kOk && directory.identity.device == file.device;
}

bool ClearReadOnly(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return false;
  const DWORD attributes = sys.GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  return sys.SetFileAttributesW(wide->c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

ErrorNumber SetReadOnly(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return kPathNotFound;
  const DWORD attributes = sys.GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !sys.SetFileAttributesW(wide->c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
    return ErrorFromWin32(::GetLastError(), kAccessDenied);
  }
  return kOk;
}

// Win32 has no call to push a directory's entries; the file system commits names itself.
ErrorNumber FlushDirectory(const std::string& /*dir*/) { return kOk; }

}  // namespace zadazi::host
