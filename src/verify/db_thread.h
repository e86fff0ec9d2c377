#pragma once
// A thread of its own that runs jobs one after the other, for the identity
// database's connection: a Qt SQL connection is used only in the thread that
// opened it, and a statement sent to a server that has gone silent must not
// hold up the window. The caller hands a job over and waits a bounded time
// for it; a job not done by then still runs to its end, later, and nobody
// waits for it.
#include <chrono>
#include <functional>
#include <memory>

namespace varnok::verify {

class CDbThread {
 public:
  CDbThread();
  // Lets the thread run the jobs still queued and end. Waits up to 300 ms
  // for it; a job that takes longer (a log-in to a silent server)
  // finishes on its own and the thread ends after it.
  ~CDbThread();
  CDbThread(const CDbThread&) = delete;
  CDbThread& operator=(const CDbThread&) = delete;

  // Queues `job` and waits until it has run or `timeout` has passed; true
  // when it ran in time. The job must own what it uses (capture by value or
  // through shared pointers): after a time-out it runs while the caller has
  // moved on. Never call it from a job.
  bool Run(std::function<void()> job, std::chrono::milliseconds timeout);
  // Queues `job` without waiting.
  void Post(std::function<void()> job);
  // A job that its caller stopped waiting for has not finished yet: a new
  // job would wait behind it.
  bool Late() const;
  // No job is running or queued.
  bool Idle() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

}  // namespace varnok::verify
