// The clock on Windows hosts.
#include "host/host.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace zadazi::host {

ClockReading ReadClock() {
  // One reading, so that date and time cannot straddle midnight.
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return ClockReading{local.wYear, local.wMonth,  local.wDay,
                      local.wHour, local.wMinute, local.wSecond};
}

}  // namespace zadazi::host
