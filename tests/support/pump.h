#pragma once
// Waiting in a test on the window thread: Qt's events are processed while
// the test waits, so the code under test can make progress.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <thread>

namespace varnok::test {

// Processes events until `done` holds or `ms` have passed; whether it holds.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace varnok::test
