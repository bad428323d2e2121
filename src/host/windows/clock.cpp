// The clock on Windows hosts.
#include "host/clock.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

ClockReading ReadClock() {
  // One reading, so that date and time cannot straddle midnight.
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return ClockReading{local.wYear, local.wMonth,  local.wDay,
                      local.wHour, local.wMinute, local.wSecond};
}

std::uint64_t MonotonicMilliseconds() { return ::GetTickCount64(); }

}  // namespace zadazi::host
