#include "control_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vcard {
namespace {

constexpr std::size_t kMaxLine = 8192;
constexpr std::size_t kMaxClients = 32;

bool SendAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    // A client that does not read its replies is dropped rather than waited for.
    const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ControlServer::~ControlServer() {
  for (auto& c : clients_) ::close(c.fd);
  if (listen_ >= 0) {
    ::close(listen_);
    ::unlink(path_.c_str());
  }
}

bool ControlServer::Listen(const std::string& path, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    error = "control socket path empty or longer than " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is not a socket";
      return false;
    }
    ::unlink(path.c_str());
  }
  listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_, 16) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
    return false;
  }
  path_ = path;
  return true;
}

void ControlServer::AddPollFds(std::vector<pollfd>& fds) const {
  fds.push_back({listen_, POLLIN, 0});
  for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
}

void ControlServer::OnPoll(const pollfd* fds, std::size_t n, const Handler& handler) {
  if (n == 0) return;
  // Clients first, by the order AddPollFds gave them; a handler may not add
  // or drop clients, so the order holds.
  std::vector<bool> drop(clients_.size(), false);
  for (std::size_t i = 0; i < clients_.size() && i + 1 < n; ++i) {
    if (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) drop[i] = !Serve(clients_[i], handler);
  }
  for (std::size_t i = clients_.size(); i-- > 0;) {
    if (drop[i]) {
      ::close(clients_[i].fd);
      clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (fds[0].revents & POLLIN) Accept();
}

void ControlServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (clients_.size() >= kMaxClients) {
      SendAll(fd, "error too many control connections\n");
      ::close(fd);
      continue;
    }
    clients_.push_back({fd, {}});
  }
}

bool ControlServer::Serve(Client& client, const Handler& handler) {
  char buf[4096];
  bool open = true;
  for (;;) {
    const ssize_t n = ::recv(client.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      client.in.append(buf, static_cast<std::size_t>(n));
      if (client.in.size() > 4 * kMaxLine) break;  // parsed below; the rest waits
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    open = false;  // closed by the client: still answer what it sent
    break;
  }
  std::size_t nl;
  while ((nl = client.in.find('\n')) != std::string::npos) {
    std::string line = client.in.substr(0, nl);
    client.in.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxLine) {
      SendAll(client.fd, "error line too long\n");
      continue;
    }
    if (!SendAll(client.fd, handler(line) + "\n")) return false;
  }
  if (client.in.size() > kMaxLine) {
    SendAll(client.fd, "error line too long\n");
    return false;
  }
  return open;
}

}  // namespace vcard
