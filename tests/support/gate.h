#pragma once
// A job of a test that runs until the test lets it go: "a job that takes
// long" without guessing how long the test needs it to take. Shared between
// the test and the job (the job may outlive the test's scope).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace varnok::test {

class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Blocks until Open() or `ms` have passed; whether it was opened. The
  // deadline only keeps a failing test from hanging.
  bool WaitOpen(int ms = 10000) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace varnok::test
