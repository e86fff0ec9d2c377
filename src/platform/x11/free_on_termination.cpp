#include "platform/x11/free_on_termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace varnok::platform {

namespace {

std::mutex g_liveMutex;
std::vector<std::pair<const void*, std::function<void()>>> g_live;  // what frees each injector's keys
int g_signalPipe[2] = {-1, -1};

void OnTermination(int sig) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  if (write(g_signalPipe[1], &byte, 1) < 0) {
    // Nothing to tell it with: end as the signal would have.
    std::signal(sig, SIG_DFL);
    raise(sig);
  }
  errno = saved;
}

void WatchTermination() {
  for (;;) {
    unsigned char sig = 0;
    const ssize_t n = read(g_signalPipe[0], &sig, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    {
      std::lock_guard lock(g_liveMutex);
      for (const auto& live : g_live) live.second();
    }
    std::signal(sig, SIG_DFL);
    raise(sig);
  }
}

void TakeOverTermination() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    std::thread(WatchTermination).detach();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
        continue;
      struct sigaction action {};
      action.sa_handler = OnTermination;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(sig, &action, nullptr);
    }
  });
}

}  // namespace

void FreeOnTermination(const void* owner, std::function<void()> free) {
  TakeOverTermination();
  std::lock_guard lock(g_liveMutex);
  g_live.emplace_back(owner, std::move(free));
}

void StopFreeingOnTermination(const void* owner) {
  std::lock_guard lock(g_liveMutex);
  std::erase_if(g_live, [&](const auto& live) { return live.first == owner; });
}

}  // namespace varnok::platform
