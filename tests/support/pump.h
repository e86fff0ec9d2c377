#pragma once
// Waiting in a test on the window thread: Qt's events are processed while
// the test waits, so the code under test can make progress. Waits without
// an event loop are in poll_until.h.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "support/poll_until.h"

namespace varnok::test {

// Processes events until `done` holds or `ms` have passed; whether it holds.
// `done` is asked every `stepMs` (more for a condition that runs a command).
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000, int stepMs = 2) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    const qint64 nextAsk = t.elapsed() + stepMs;
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (t.elapsed() < nextAsk && t.elapsed() < ms);
  }
  return done();
}

// Processes events for `ms`: for a time in which something must happen on
// a timer of its own, or must NOT happen.
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// HoldsFor with events processed meanwhile: whether `holds` held all of
// `ms`; false as soon as it stops holding.
inline bool PumpHoldsFor(const std::function<bool()>& holds, int ms, int stepMs = 2) {
  return !PumpUntil([&] { return !holds(); }, ms, stepMs);
}

}  // namespace varnok::test
