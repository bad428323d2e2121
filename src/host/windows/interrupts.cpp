// Removing temporary files when the process is interrupted, on Windows hosts.
#include <array>
#include <atomic>

#include "host/host.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

namespace {

// Fixed storage, read by the console control handler on its own thread.
constexpr std::size_t kSlots = 4;
constexpr std::size_t kPathSize = 32768;

std::array<std::array<wchar_t, kPathSize>, kSlots> paths{};
std::array<std::atomic<bool>, kSlots> inUse{};
bool handlerInstalled = false;

BOOL WINAPI RemoveTempFiles(DWORD) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (inUse[i]) ::DeleteFileW(paths[i].data());
  }
  return FALSE;  // the default handler then ends the process
}

}  // namespace

void TrackTempFile(const std::string& path) {
  if (!handlerInstalled) handlerInstalled = ::SetConsoleCtrlHandler(RemoveTempFiles, TRUE) != 0;
  const std::optional<std::wstring> wide = windows::Wide(path);
  if (!wide || wide->empty() || wide->size() >= kPathSize) return;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (inUse[i]) continue;
    wide->copy(paths[i].data(), wide->size());
    paths[i][wide->size()] = L'\0';
    inUse[i] = true;
    return;
  }
}

void UntrackTempFile(const std::string& path) {
  const std::optional<std::wstring> wide = windows::Wide(path);
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (wide && inUse[i] && *wide == paths[i].data()) inUse[i] = false;
  }
}

}  // namespace zadazi::host
