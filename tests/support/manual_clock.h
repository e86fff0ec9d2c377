#pragma once
// A clock that stands still until it is set or advanced.
#include <chrono>

#include "platform/clock.h"

namespace varnok::platform {

class ManualClock : public Clock {
 public:
  explicit ManualClock(TimePoint t) : now_(t) {}
  TimePoint Now() const override { return now_; }
  void Set(TimePoint t) { now_ = t; }
  void Advance(std::chrono::system_clock::duration d) { now_ += d; }

 private:
  TimePoint now_;
};

}  // namespace varnok::platform
