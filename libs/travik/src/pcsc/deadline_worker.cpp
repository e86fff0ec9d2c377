#include "pcsc/deadline_worker.h"

namespace travik::pcsc {

DeadlineWorker::DeadlineWorker() : s_(std::make_shared<Shared>()) { thread_ = std::thread(Loop, s_); }

DeadlineWorker::~DeadlineWorker() {
  bool stuck;
  {
    std::lock_guard lock(s_->m);
    s_->stop = true;
    stuck = s_->running;
  }
  s_->cv.notify_all();
  // A call stuck in the service must not hold up the end of the process: the
  // thread keeps the shared state alive and leaves when the call returns.
  if (stuck)
    thread_.detach();
  else
    thread_.join();
}

void DeadlineWorker::Loop(std::shared_ptr<Shared> s) {
  std::unique_lock lock(s->m);
  for (;;) {
    s->cv.wait(lock, [&] { return s->stop || (s->running && s->job); });
    if (s->stop && !(s->running && s->job)) return;
    std::function<void()> job = std::move(s->job);
    s->job = nullptr;
    lock.unlock();
    job();
    job = nullptr;  // what it captured goes now, outside the lock
    lock.lock();
    s->running = false;
    ++s->finished;
    if (s->abandoned) {
      s->abandoned = false;
      s->recovered = true;
    }
    s->cv.notify_all();
    if (s->stop) return;
  }
}

DeadlineWorker::Run DeadlineWorker::Call(std::function<void()> job, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(s_->m);
  if (s_->running) return Run::Busy;
  s_->job = std::move(job);
  s_->running = true;
  const uint64_t mine = s_->finished + 1;
  s_->cv.notify_all();
  if (!s_->cv.wait_until(lock, deadline, [&] { return s_->finished >= mine; })) {
    s_->abandoned = true;
    return Run::TimedOut;
  }
  return Run::Done;
}

bool DeadlineWorker::Busy() const {
  std::lock_guard lock(s_->m);
  return s_->running;
}

bool DeadlineWorker::TakeRecovered() {
  std::lock_guard lock(s_->m);
  const bool r = s_->recovered;
  s_->recovered = false;
  return r;
}

}  // namespace travik::pcsc
