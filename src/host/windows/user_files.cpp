// The user's files and names on Windows hosts: what a name leads to, the log, and where
// zadazi.cfg takes its code set from.
#include <optional>
#include <string>
#include <string_view>

#include "host/code_page.h"
#include "host/paths.h"
#include "host/process.h"
#include "host/user_files.h"
#include "host/windows/system_calls.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

using windows::sys;

PathKind KindOfPath(const std::string& path) {
  std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return PathKind::missingDirectory;
  // "C:\DIR\" names the directory too.
  while (wide->size() > 3 && (wide->back() == L'\\' || wide->back() == L'/')) wide->pop_back();
  // Win32 opens a device for such a name in any directory, whatever the directory holds.
  const PathParts parts = SplitPath(kWindowsRules, path);
  if (IsDeviceName(kWindowsRules, parts.base + parts.ext)) return PathKind::other;
  const DWORD attributes = sys.GetFileAttributesW(wide->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    switch (windows::ErrorFromWin32(::GetLastError(), kAccessDenied)) {
      case kFileNotFound:
        return PathKind::missing;
      case kPathNotFound:
        return PathKind::missingDirectory;
      default:
        return PathKind::inaccessible;
    }
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::directory;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::other : PathKind::regularFile;
}

// Windows has no names that mean another file in each process.
bool LeadsThroughProcessNames(const std::string&) { return false; }

LogOpenResult OpenLogForAppending(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide) return {File{}, kPathNotFound, LogRefusal::none, {}};
  // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the current end. A
  // reparse point (a link) is opened itself, not followed, and then refused.
  HANDLE handle =
      sys.CreateFileW(wide->c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {File{}, windows::ErrorFromWin32(::GetLastError(), kAccessDenied), LogRefusal::none, {}};
  }
  File file{reinterpret_cast<std::intptr_t>(handle)};
  const IdentityResult identity = IdentityOfFile(file);
  const LogRefusal refusal = identity.identity.isSymbolicLink ? LogRefusal::symbolicLink
                             : sys.GetFileType(handle) != FILE_TYPE_DISK ? LogRefusal::notRegularFile
                                                                       : LogRefusal::none;
  if (refusal != LogRefusal::none) {
    static_cast<void>(CloseFile(file));  // refused before anything was written
    return {File{}, kOk, refusal, identity.identity};
  }
  return {file, kOk, LogRefusal::none, identity.identity};
}

std::string_view TextLineEnd() { return "\r\n"; }

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

bool ConfigTellsItsCoding() { return true; }

unsigned AnsiCodePage() { return ::GetACP(); }

std::optional<std::string> CodePageToUtf8(unsigned codePage, std::string_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) != length) {
    return std::nullopt;
  }
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr, nullptr) != bytes) {
    return std::nullopt;
  }
  return utf8;
}

}  // namespace zadazi::host
