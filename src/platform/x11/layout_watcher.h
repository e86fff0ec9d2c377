#pragma once
// A thread that wakes up for what the X server sends while nothing is typed
// (a layout switched between identifiers), so the injector can follow it at
// once rather than when the next card is typed.
#include <functional>
#include <thread>

namespace varnok::platform {

class LayoutWatcher {
 public:
  // Calls `wake` from a thread of its own each time the display connection
  // `fd` has something to read, until Stop. Once only.
  void Start(int fd, std::function<void()> wake);
  void Stop();

 private:
  std::thread thread_;
  int stop_[2] = {-1, -1};
};

}  // namespace varnok::platform
