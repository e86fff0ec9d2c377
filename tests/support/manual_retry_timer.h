#pragma once
// A retry timer for the identity connection that never fires by itself: it
// records the delays asked of it, and the test fires it by hand, so that a
// test runs the background schedule without waiting for it. Handed to the
// identity database as its retryTimers, ManualRetryTimer::Factory(log).
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "verify/login_retry.h"

namespace varnok::test {

// What the identity connection asked of its timer.
struct TimerLog {
  std::vector<long> starts;  // the delays asked for, in ms
  bool active = false;
  std::function<void()> due;
};

class ManualRetryTimer : public verify::RetryTimer {
 public:
  ManualRetryTimer(std::shared_ptr<TimerLog> log, std::function<void()> due) : log_(std::move(log)) {
    log_->due = std::move(due);
  }
  ~ManualRetryTimer() override { log_->due = nullptr; }
  void Start(std::chrono::milliseconds delay) override {
    log_->starts.push_back(static_cast<long>(delay.count()));
    log_->active = true;
  }
  void Stop() override { log_->active = false; }
  bool Active() const override { return log_->active; }

  static verify::RetryTimerFactory Factory(std::shared_ptr<TimerLog> log) {
    return [log = std::move(log)](std::function<void()> due) {
      return std::make_unique<ManualRetryTimer>(log, std::move(due));
    };
  }

 private:
  std::shared_ptr<TimerLog> log_;
};

}  // namespace varnok::test
