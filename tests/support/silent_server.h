#pragma once
// Servers that go quiet, for the tests of every wait on the outside world,
// and one that answers with exact bytes, for the tests of malformed answers.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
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

// A TCP listener on 127.0.0.1 that reads each request up to the blank line
// that ends its head (or 64 KiB), writes `reply` byte for byte and closes
// the connection.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string reply);
  ~ScriptedServer();
  int port() const { return port_; }

 private:
  std::string reply_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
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
