#pragma once
// The card in the tester's hand: one MIFARE Classic card that can be put on
// the virtual reader (a connection to its driver) and taken off (the
// connection closed), torn away in the middle of a write, or made to answer
// late.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "classic_card.h"
#include "vpcd_link.h"

namespace vcard {

enum class TearAt { Before, After };

class VirtualCard {
 public:
  using Clock = std::chrono::steady_clock;

  explicit VirtualCard(int port) : port_(port) {}

  // A card in hand, not on the reader (a card on the reader is taken off
  // first).
  void Take(ClassicCard card);
  bool HasCard() const { return card_.has_value(); }
  const ClassicCard* Card() const { return card_ ? &*card_ : nullptr; }

  bool Insert(std::string& error);
  void Remove();
  bool Inserted() const { return link_.Connected(); }

  // The next update binary drops the link without a reply, before or after
  // the write takes effect.
  void ArmTear(TearAt at) { tear_ = at; }
  // The next command is answered (and takes effect) `ms` later, or not until
  // the card is removed (nothing).
  void ArmStall(std::optional<int> ms) {
    stallArmed_ = true;
    stallMs_ = ms;
  }

  int ApdusSeen() const { return apdus_; }

  // The driver's socket while the card is on the reader, else -1.
  int Fd() const { return link_.Fd(); }
  // Handles what the driver sent.
  void OnReadable();
  // Milliseconds until a stalled reply is due; -1 when none is.
  int MsUntilDue() const;
  // Answers a stalled command whose time has come.
  void OnTimer();

 private:
  void Handle(const std::vector<uint8_t>& message);
  void Answer(const std::vector<uint8_t>& apdu);
  void Drain();

  int port_;
  std::optional<ClassicCard> card_;
  VpcdLink link_;
  std::optional<TearAt> tear_;
  bool stallArmed_ = false;
  std::optional<int> stallMs_;
  // A command held back by a stall, and when it is due (none: never).
  std::optional<std::vector<uint8_t>> held_;
  std::optional<Clock::time_point> due_;
  // Messages that came after a held command; the driver sends one at a time,
  // so this stays short.
  std::deque<std::vector<uint8_t>> queue_;
  int apdus_ = 0;
};

}  // namespace vcard
