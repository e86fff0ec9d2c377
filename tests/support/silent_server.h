#pragma once
// Servers that go quiet, for the tests of every wait on the outside world.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace varnok::test {

// A TCP listener on 127.0.0.1 that accepts connections and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int port() const { return port_; }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> accepted_;
  std::unique_ptr<std::thread> thread_;
};

// A process stopped for the scope (a server, or one session's backend):
// the kernel still takes connections and data, nothing answers.
class Frozen {
 public:
  explicit Frozen(pid_t pid);
  ~Frozen() { Thaw(); }
  bool ok() const { return pid_ > 0; }
  void Thaw();

 private:
  pid_t pid_;
};

}  // namespace varnok::test
