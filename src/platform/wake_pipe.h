#pragma once
// A thread that waits in poll() on the read end of a pipe is ended by one
// byte on the write end; then both ends are closed.
#include <unistd.h>

#include <thread>

namespace varnok::platform {

inline void StopThreadOnWakePipe(std::thread& thread, int (&wake)[2]) {
  if (thread.joinable()) {
    if (wake[1] >= 0) {
      const char b = 1;
      [[maybe_unused]] ssize_t n = ::write(wake[1], &b, 1);
    }
    thread.join();
  }
  for (int& fd : wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace varnok::platform
