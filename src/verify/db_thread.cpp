#include "verify/db_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace varnok::verify {
namespace {
constexpr auto kStopWait = std::chrono::milliseconds(300);
}

struct CDbThread::Shared {
  struct Ticket {
    bool done = false;
    bool abandoned = false;
  };
  struct Item {
    std::function<void()> job;
    std::shared_ptr<Ticket> ticket;  // null for a posted job
  };

  std::mutex mutex;
  std::condition_variable wake;  // the thread: a job or the stop
  std::condition_variable done;  // the callers: a job has run, or the thread ended
  std::deque<Item> items;
  bool stop = false;
  bool ended = false;
  bool running = false;
  int late = 0;

  void Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stop || !items.empty(); });
      if (items.empty()) break;  // stopped, and nothing left to run
      Item item = std::move(items.front());
      items.pop_front();
      running = true;
      lock.unlock();
      item.job();
      item.job = nullptr;  // what it holds goes on this thread
      lock.lock();
      running = false;
      if (item.ticket) {
        item.ticket->done = true;
        if (item.ticket->abandoned) --late;
      }
      done.notify_all();
    }
    ended = true;
    done.notify_all();
  }
};

CDbThread::CDbThread() : s_(std::make_shared<Shared>()) {
  std::thread([s = s_] { s->Loop(); }).detach();
}

CDbThread::~CDbThread() {
  std::unique_lock lock(s_->mutex);
  s_->stop = true;
  s_->wake.notify_all();
  s_->done.wait_for(lock, kStopWait, [this] { return s_->ended; });
  // The thread keeps its own reference to the shared state for as long as
  // it runs.
}

bool CDbThread::Run(std::function<void()> job, std::chrono::milliseconds timeout) {
  auto ticket = std::make_shared<Shared::Ticket>();
  std::unique_lock lock(s_->mutex);
  s_->items.push_back({std::move(job), ticket});
  s_->wake.notify_all();
  if (s_->done.wait_for(lock, timeout, [&] { return ticket->done; })) return true;
  ticket->abandoned = true;
  ++s_->late;
  return false;
}

void CDbThread::Post(std::function<void()> job) {
  std::lock_guard lock(s_->mutex);
  s_->items.push_back({std::move(job), nullptr});
  s_->wake.notify_all();
}

bool CDbThread::Late() const {
  std::lock_guard lock(s_->mutex);
  return s_->late > 0;
}

}  // namespace varnok::verify

namespace varnok::verify {
bool CDbThread::Idle() const {
  std::lock_guard lock(s_->mutex);
  return !s_->running && s_->items.empty();
}
}  // namespace varnok::verify
