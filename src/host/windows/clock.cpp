// The clock on Windows hosts.
#include "host/clock.h"
#include "host/windows/windows_io.h"

namespace zadazi::host {

ClockReading ReadClock() {
  // One reading, so that date and time cannot straddle midnight.
  FILETIME ticks{};
  ::GetSystemTimeAsFileTime(&ticks);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  ::FileTimeToSystemTime(&ticks, &utc);
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  // FILETIME counts 100 ns steps from 1601-01-01, 11644473600 seconds before 1970-01-01.
  const std::uint64_t hundredNs = (static_cast<std::uint64_t>(ticks.dwHighDateTime) << 32) | ticks.dwLowDateTime;
  const auto unixTime = static_cast<std::int64_t>(hundredNs / 10000000u) - 11644473600;
  return ClockReading{local.wYear, local.wMonth,  local.wDay,    local.wHour,
                      local.wMinute, local.wSecond, unixTime};
}

std::uint64_t MonotonicMilliseconds() { return ::GetTickCount64(); }

std::int64_t ChangeClockNanoseconds() { return 0; }

}  // namespace zadazi::host
