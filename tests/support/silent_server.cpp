#include "support/silent_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace varnok::test {
namespace {

// A listening socket on a free loopback port; -1 when none could be made.
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// The next connection, or -1 when none came within 100 ms.
int AcceptWithin100Ms(int listenFd) {
  pollfd p{listenFd, POLLIN, 0};
  if (::poll(&p, 1, 100) <= 0) return -1;
  return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace

SilentServer::SilentServer() {
  listenFd_ = ListenOnLoopback(port_);
  if (listenFd_ < 0) return;
  thread_ = std::make_unique<std::thread>([this] {
    while (!stop_) {
      const int fd = AcceptWithin100Ms(listenFd_);
      if (fd >= 0) accepted_.push_back(fd);  // held open, never read or written
    }
  });
}

ScriptedServer::ScriptedServer(std::string reply) : reply_(std::move(reply)) {
  listenFd_ = ListenOnLoopback(port_);
  if (listenFd_ < 0) return;
  thread_ = std::make_unique<std::thread>([this] {
    while (!stop_) {
      const int fd = AcceptWithin100Ms(listenFd_);
      if (fd < 0) continue;
      // The request head, each read bounded so that a client that sends
      // nothing cannot hold the server.
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      std::size_t done = 0;
      while (done < reply_.size()) {
        const ssize_t n = ::send(fd, reply_.data() + done, reply_.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      ::close(fd);
    }
  });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);  // wakes the poll at once
  if (thread_) thread_->join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

SilentServer::~SilentServer() {
  stop_ = true;
  if (thread_) thread_->join();
  for (int fd : accepted_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
}

Frozen::Frozen(pid_t pid) : pid_(pid) {
  if (pid_ > 0 && ::kill(pid_, SIGSTOP) != 0) pid_ = 0;
}

void Frozen::Thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
  pid_ = 0;
}

}  // namespace varnok::test
