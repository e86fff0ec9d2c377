#include "verify/ado_socket_guard.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace varnok::verify {

SocketGuard::SocketGuard() : thread_([this] { Run(); }) {}

SocketGuard::~SocketGuard() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SocketGuard::Arm(int fd, std::chrono::seconds limit) {
  {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    deadline_ = std::chrono::steady_clock::now() + limit;
    armed_ = true;
    fired_ = false;
  }
  cv_.notify_all();
}

bool SocketGuard::Disarm() {
  std::lock_guard lock(mutex_);
  armed_ = false;
  return fired_;
}

void SocketGuard::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!armed_) {
      cv_.wait(lock);
      continue;
    }
    const auto deadline = deadline_;
    cv_.wait_until(lock, deadline);
    if (armed_ && !stop_ && std::chrono::steady_clock::now() >= deadline_) {
      ::shutdown(fd_, SHUT_RDWR);
      fired_ = true;
      armed_ = false;
    }
  }
}

std::set<SocketId> TcpSockets() {
  std::set<SocketId> found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return found;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end || fd == own) continue;
    int type = 0, domain = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) continue;
    len = sizeof domain;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 ||
        (domain != AF_INET && domain != AF_INET6))
      continue;
    struct stat st;
    if (::fstat(static_cast<int>(fd), &st) == 0) found.insert({static_cast<int>(fd), st.st_ino});
  }
  ::closedir(dir);
  return found;
}

bool SameSocket(const SocketId& id) {
  struct stat st;
  return id.first >= 0 && ::fstat(id.first, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == id.second;
}

SocketId SocketAddedSince(const std::set<SocketId>& before) {
  std::vector<SocketId> added;
  for (const SocketId& id : TcpSockets())
    if (!before.count(id)) added.push_back(id);
  return added.size() == 1 ? added.front() : SocketId{-1, 0};
}

}  // namespace varnok::verify
