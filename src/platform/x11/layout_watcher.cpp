#include "platform/x11/layout_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace varnok::platform {

void LayoutWatcher::Start(int fd, std::function<void()> wake) {
  if (thread_.joinable() || pipe2(stop_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this, fd, wake = std::move(wake)] {
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents != 0 || (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
      wake();
    }
  });
}

void LayoutWatcher::Stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  if (write(stop_[1], &byte, 1) == 1) thread_.join();
  else thread_.detach();
  close(stop_[0]);
  close(stop_[1]);
}

}  // namespace varnok::platform
