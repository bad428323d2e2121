// This host follows the DOS path rules with long names.
#include <optional>
#include <string>
#include <vector>

#include "host/code_page.h"
#include "host/paths.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

namespace windows {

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

PathRules HostPathRules() { return kWindowsRules; }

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
