#pragma once
// The main window's side of the scan worker for a bench: allows every card
// at once and notes when each NotifyResult came.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "scan/scan_worker.h"

namespace varnok::bench {

class TimingMainWindow : public scan::ScanNotifyTarget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TimingMainWindow(scan::WorkerContext& ctx) : ctx_(ctx) {}
  bool SendNotify(scan::ScanNotifyKind kind, const platform::ManualResetEvent&) override {
    if (kind == scan::NotifyResult) {
      std::lock_guard lock(mutex_);
      results_.push_back(Clock::now());
      ctx_.OutputAllowed = 1;
    }
    ctx_.ResultShownEvent->Set();
    return true;
  }
  void PostTip(const std::string&) override {}
  bool SetClipboardText(const std::string&, const platform::ManualResetEvent&) override { return true; }
  std::vector<Clock::time_point> Results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }

 private:
  scan::WorkerContext& ctx_;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> results_;
};

}  // namespace varnok::bench
