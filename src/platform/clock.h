#pragma once
// The wall clock that the run log and later subsystems read. Each part that
// reads it is given the clock (the system clock unless a test gives another).
#include <chrono>
#include <ctime>
#include <string>

namespace varnok::platform {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

// The system's wall clock.
const Clock& SystemClock();

// Local broken-down time of `t`.
std::tm LocalTime(TimePoint t);
// The current local time by `clock` as the journal and the deduction rows
// write it: "2026-06-15 10:00:00".
std::string NowText(const Clock& clock = SystemClock());
// A local date and time back to a time point (tm_isdst taken from the zone).
TimePoint FromLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace varnok::platform
