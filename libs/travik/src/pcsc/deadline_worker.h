#pragma once
// A thread of its own that runs calls which have no time-out (the PC/SC
// calls), so that the caller can stop waiting at a deadline. A call that
// passed its deadline keeps the worker busy until it returns; meanwhile every
// new call is refused at once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace travik::pcsc {

class DeadlineWorker {
 public:
  enum class Run { Done, TimedOut, Busy };

  DeadlineWorker();
  ~DeadlineWorker();
  DeadlineWorker(const DeadlineWorker&) = delete;
  DeadlineWorker& operator=(const DeadlineWorker&) = delete;

  // Runs `job` on the worker and waits for it until `deadline`. On TimedOut
  // the job goes on and may still write to what it captured: capture shared
  // state by value (shared_ptr), never the caller's locals by reference.
  Run Call(std::function<void()> job, std::chrono::steady_clock::time_point deadline);

  // True while a call that timed out is still running.
  bool Busy() const;
  // True once after a call that had timed out has returned: whatever it was
  // talking to may be in any state, the caller starts afresh.
  bool TakeRecovered();

 private:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> job;
    bool running = false;   // a job was handed over and has not returned
    bool abandoned = false; // its caller stopped waiting
    bool recovered = false;
    bool stop = false;
    uint64_t finished = 0;  // jobs returned so far
  };
  static void Loop(std::shared_ptr<Shared> s);
  std::shared_ptr<Shared> s_;
  std::thread thread_;
};

}  // namespace travik::pcsc
