#pragma once
// The road to a card on a PC/SC reader, every step with a deadline. The
// reader logic (classic_reader.h) talks to a card only through this.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace travik::pcsc {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

enum class Link {
  Ok,
  NoReader,  // no service, or the reader is not there
  NoCard,    // no card on the reader
  Gone,      // the card left (or was reset) since it was connected
  Timeout,   // no answer before the deadline; the call is still going
  Busy,      // an earlier call that timed out is still going: nothing was done
  Failed,    // any other error (including a reply shorter than its status word)
};

struct Outcome {
  Link link = Link::Ok;
  std::string why;  // UTF-8, for the failure buffer
  // For Transmit: whether the command may have reached the card.
  bool sent = false;
  bool ok() const { return link == Link::Ok; }
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Reaches the service and chooses the reader (again, when it was lost).
  virtual Outcome Open(Deadline deadline) = 0;
  // Lets go of the card and the reader.
  virtual void Close() = 0;
  // Connects to the card lying on the reader and gives its answer to reset.
  virtual Outcome Connect(Bytes& atr, Deadline deadline) = 0;
  virtual bool Connected() const = 0;
  // With `reset`, the card is reset as it is let go (a contactless reader
  // then selects it afresh, as a card needs after a failed authentication).
  virtual void Disconnect(bool reset = false) = 0;
  // One command; `reply` ends in its two-byte status word.
  virtual Outcome Transmit(const Bytes& apdu, Bytes& reply, Deadline deadline) = 0;
};

}  // namespace travik::pcsc
