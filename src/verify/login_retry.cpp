#include "verify/login_retry.h"

#include <QObject>
#include <QTimer>

namespace varnok::verify {
namespace {

class QtRetryTimer : public RetryTimer {
 public:
  QtRetryTimer(QObject* anchor, std::function<void()> due) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, anchor, std::move(due));
  }
  void Start(std::chrono::milliseconds delay) override { timer_.start(delay); }
  void Stop() override { timer_.stop(); }
  bool Active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;  // of the thread that makes it, as `anchor`
};

}  // namespace

std::chrono::milliseconds RetryDelayAfter(int authFailures) {
  if (authFailures <= 0) return kRetryDelay;
  std::chrono::milliseconds delay = kRetryDelay;
  for (int i = 1; i < authFailures && delay < kLongestAuthRetryDelay; ++i) delay *= 2;
  return std::min(delay, kLongestAuthRetryDelay);
}

std::unique_ptr<RetryTimer> MakeRetryTimer(QObject* anchor, std::function<void()> due) {
  return std::make_unique<QtRetryTimer>(anchor, std::move(due));
}

}  // namespace varnok::verify
