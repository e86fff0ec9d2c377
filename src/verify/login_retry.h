#pragma once
// When the identity database's log-in is tried again in the background after
// a failed one, and the timer that does it.
//
// A server that cannot be reached (or any failure but a refused log-in) is
// tried again every 5 s. A refused log-in backs off: 5 s, 10 s, 20 s, ...
// doubling up to 5 minutes, so that a wrong password does not lock the
// account where the server has a lock-out policy.
#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace varnok::verify {

inline constexpr std::chrono::milliseconds kRetryDelay{5000};
inline constexpr std::chrono::milliseconds kLongestAuthRetryDelay{300000};

// The delay before the next attempt after `authFailures` refused log-ins in
// a row (0: the last failure was of another kind).
std::chrono::milliseconds RetryDelayAfter(int authFailures);

// A single-shot timer on the window thread.
class RetryTimer {
 public:
  virtual ~RetryTimer() = default;
  // Calls the timer's function once, `delay` from now; a new start replaces
  // the one pending.
  virtual void Start(std::chrono::milliseconds delay) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

// A QTimer of this thread calling `due` in the context of `anchor` (made on
// the window thread).
std::unique_ptr<RetryTimer> MakeRetryTimer(QObject* anchor, std::function<void()> due);

// Makes a timer calling `due`, in place of MakeRetryTimer's.
using RetryTimerFactory = std::function<std::unique_ptr<RetryTimer>(std::function<void()> due)>;

}  // namespace varnok::verify
