#include "platform/x11/layout_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/wake_pipe.h"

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

void LayoutWatcher::Stop() { StopThreadOnWakePipe(thread_, stop_); }

}  // namespace varnok::platform
