#include "vpcd_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vcard {

void FrameReader::Feed(const uint8_t* data, std::size_t n) { buffer_.insert(buffer_.end(), data, data + n); }

bool FrameReader::Next(std::vector<uint8_t>& message) {
  if (buffer_.size() < 2) return false;
  const std::size_t length = static_cast<std::size_t>(buffer_[0]) << 8 | buffer_[1];
  if (buffer_.size() < 2 + length) return false;
  message.assign(buffer_.begin() + 2, buffer_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  buffer_.erase(buffer_.begin(), buffer_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  return true;
}

std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
  if (payload.size() > 0xFFFF) return {};
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 2);
  out.push_back(static_cast<uint8_t>(payload.size() >> 8));
  out.push_back(static_cast<uint8_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool VpcdLink::Connect(int port, std::string& error) {
  Close();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error = "the reader driver does not listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  reader_.Clear();
  AckPromptly();
  return true;
}

// The driver writes a message's length and its payload separately; with
// Nagle's algorithm and delayed acknowledgements the second write waits for
// our ACK, about 40 ms a command. Quick ACK is not sticky: set it again after
// every receive.
void VpcdLink::AckPromptly() {
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

bool VpcdLink::Receive(std::vector<std::vector<uint8_t>>& messages) {
  if (fd_ < 0) return false;
  uint8_t buf[4096];
  bool any = false;
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      reader_.Feed(buf, static_cast<std::size_t>(n));
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Close();  // 0: the driver closed the link; other errors end it too
    return false;
  }
  if (any) AckPromptly();
  std::vector<uint8_t> message;
  while (reader_.Next(message)) messages.push_back(message);
  return true;
}

bool VpcdLink::Send(const std::vector<uint8_t>& payload) {
  if (fd_ < 0) return false;
  const std::vector<uint8_t> frame = Frame(payload);
  if (frame.empty()) return false;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Close();
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void VpcdLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reader_.Clear();
}

}  // namespace vcard
