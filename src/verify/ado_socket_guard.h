#pragma once
// The data-access layer's watchdog on a silent server: a thread that shuts
// the socket a blocked driver call waits on once its deadline has passed, so
// that the call returns with an error (platform/sigpipe_block.h keeps such a
// shut socket from ending the process); and how the socket of a driver that
// does not tell it is found (the one TCP socket that appeared meanwhile).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace varnok::verify {

class SocketGuard {
 public:
  SocketGuard();
  ~SocketGuard();
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;

  // Shuts `fd` once `limit` has passed, unless disarmed before.
  void Arm(int fd, std::chrono::seconds limit);
  // True when the guard had to shut the socket.
  bool Disarm();

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool armed_ = false;
  bool fired_ = false;
  int fd_ = -1;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;
};

// A TCP socket of this process: its descriptor and its inode, so that a
// descriptor reused for another socket is told apart.
using SocketId = std::pair<int, ino_t>;

// The TCP sockets (IPv4 and IPv6 streams) this process holds.
std::set<SocketId> TcpSockets();
// `id` still names the same socket.
bool SameSocket(const SocketId& id);
// The one TCP socket that is not among `before`; {-1, 0} when there is none
// or more than one.
SocketId SocketAddedSince(const std::set<SocketId>& before);

}  // namespace varnok::verify
