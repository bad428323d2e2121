// The clock through the platform layer.
#pragma once

#include <cstdint>

namespace zadazi::host {

struct ClockReading {
  int year = 0, month = 0, day = 0;  // month 1 to 12
  int hour = 0, minute = 0, second = 0;
  std::int64_t unixTime = 0;  // the same moment in seconds since 1970-01-01 00:00 UTC
};
// Local date and time, and the same moment as Unix time, from one reading of the clock.
[[nodiscard]] ClockReading ReadClock();
// A clock that only goes forward, in milliseconds from an arbitrary start: for durations.
[[nodiscard]] std::uint64_t MonotonicMilliseconds();
// The wall clock in nanoseconds since the epoch, as the file system dates a change of a file;
// 0 where files carry no change time (Windows).
[[nodiscard]] std::int64_t ChangeClockNanoseconds();

}  // namespace zadazi::host
