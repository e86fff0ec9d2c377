#include "support/hand_at_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace varnok::test {

HandAtReader::HandAtReader(const std::filesystem::path& folder) {
  watchFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watchFd_ >= 0 && ::inotify_add_watch(watchFd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(watchFd_);
    watchFd_ = -1;
  }
  lockFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

HandAtReader::~HandAtReader() {
  LetGo();
  if (watchFd_ >= 0) ::close(watchFd_);
}

void HandAtReader::LetGo() {
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

bool HandAtReader::WaitForTheWrite(int ms) {
  if (watchFd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{watchFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(watchFd_, buf, sizeof buf);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->len > 0 && std::strncmp(e->name, ".card.tmp-", 10) == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

}  // namespace varnok::test
