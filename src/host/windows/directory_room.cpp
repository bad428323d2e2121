// The room a directory leaves for new files on Windows hosts.
#include <cstdint>
#include <optional>
#include <string>

#include "host/directory_room.h"
#include "host/windows/system_calls.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

using windows::sys;

using windows::ErrorFromWin32;

// Windows tells a directory's access only through its security descriptor: the create itself says.
ErrorNumber MayCreateFilesIn(const std::string& /*dir*/) { return kOk; }

SpaceResult FreeSpace(const std::string& dir) {
  const std::optional<std::wstring> wide = windows::Wide(dir);
  ULARGE_INTEGER available{};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!wide || !sys.GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr) ||
      !sys.GetDiskFreeSpaceW(wide->c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    return {};
  }
  return {available.QuadPart, static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector, true};
}

}  // namespace zadazi::host
