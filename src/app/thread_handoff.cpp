#include "app/thread_handoff.h"

#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace varnok::app {
namespace {

// One call handed from the worker thread to the other thread.
struct PendingCall {
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false;
  bool done = false;
  bool abandoned = false;
  bool result = false;

  // On the receiving thread: false when the call was abandoned.
  bool Begin() {
    std::lock_guard lock(mutex);
    if (abandoned) return false;
    started = true;
    return true;
  }
  void Finish(bool ok) {
    {
      std::lock_guard lock(mutex);
      result = ok;
      done = true;
    }
    cv.notify_all();
  }
  // On the worker thread: waits for Finish, or gives up once `stop` is
  // signalled. The result, or false when given up.
  bool Wait(const platform::ManualResetEvent& stop) {
    std::unique_lock lock(mutex);
    while (!done) {
      if (stop.IsSet()) {
        abandoned = true;
        return false;
      }
      cv.wait_for(lock, std::chrono::milliseconds(10));
    }
    return result;
  }
};

}  // namespace

bool RunOnThreadOf(QObject* context, std::function<bool()> call, const platform::ManualResetEvent& stop) {
  if (QThread::currentThread() == context->thread()) return call();
  auto pending = std::make_shared<PendingCall>();
  QMetaObject::invokeMethod(
      context,
      [pending, call = std::move(call)] {
        if (!pending->Begin()) return;
        pending->Finish(call());
      },
      Qt::QueuedConnection);
  return pending->Wait(stop);
}

}  // namespace varnok::app
