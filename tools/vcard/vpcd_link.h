#pragma once
// The card's side of the virtual reader driver's TCP link: every message,
// either way, is a two-byte big-endian length and then that many bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace vcard {

// Cuts a byte stream into messages; keeps a partial message for the next
// Feed.
class FrameReader {
 public:
  void Feed(const uint8_t* data, std::size_t n);
  // The next whole message, removed from the buffer; false when none is whole.
  bool Next(std::vector<uint8_t>& message);
  void Clear() { buffer_.clear(); }

 private:
  std::vector<uint8_t> buffer_;
};

// Length prefix and payload in one buffer, so they leave in one segment.
// A payload longer than 65535 bytes cannot be framed: empty result.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload);

class VpcdLink {
 public:
  VpcdLink() = default;
  ~VpcdLink() { Close(); }
  VpcdLink(const VpcdLink&) = delete;
  VpcdLink& operator=(const VpcdLink&) = delete;

  // Connects to the driver at 127.0.0.1:port; the reason in `error` when not.
  bool Connect(int port, std::string& error);
  bool Connected() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Reads what has arrived and appends the whole messages to `messages`.
  // False when the driver closed the link or it failed (the link is then
  // closed).
  bool Receive(std::vector<std::vector<uint8_t>>& messages);
  // Sends one message; false (and the link closed) when it cannot.
  bool Send(const std::vector<uint8_t>& payload);
  void Close();

 private:
  void AckPromptly();

  int fd_ = -1;
  FrameReader reader_;
};

}  // namespace vcard
