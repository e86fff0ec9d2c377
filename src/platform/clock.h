#pragma once
// The wall clock that the run log and later subsystems read. Tests install a
// clock of their own.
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
// The clock in force: the system clock unless a test has installed another.
const Clock& CurrentClock();
// nullptr puts the system clock back.
void SetClock(const Clock* clock);

// Local broken-down time of `t`.
std::tm LocalTime(TimePoint t);
// The current local time as the journal and the deduction rows write it:
// "2026-06-15 10:00:00" (from CurrentClock()).
std::string NowText();
// A local date and time back to a time point (tm_isdst taken from the zone).
TimePoint FromLocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace varnok::platform
