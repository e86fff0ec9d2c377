#include "virtual_card.h"

namespace vcard {
namespace {

// The driver's one-byte controls.
constexpr uint8_t kPowerOff = 0x00;
constexpr uint8_t kPowerOn = 0x01;
constexpr uint8_t kReset = 0x02;
constexpr uint8_t kGetAtr = 0x04;

}  // namespace

void VirtualCard::Take(ClassicCard card) {
  Remove();
  card_ = std::move(card);
}

bool VirtualCard::Insert(std::string& error) {
  if (!card_) {
    error = "no card in hand (new or load one first)";
    return false;
  }
  if (link_.Connected()) return true;
  if (!link_.Connect(port_, error)) return false;
  card_->Reset();
  return true;
}

void VirtualCard::Remove() {
  link_.Close();
  held_.reset();
  due_.reset();
  queue_.clear();
  if (card_) card_->Reset();
}

void VirtualCard::OnReadable() {
  std::vector<std::vector<uint8_t>> messages;
  const bool open = link_.Receive(messages);
  for (auto& m : messages) queue_.push_back(std::move(m));
  if (!open) {
    Remove();  // the driver went away: the card is off the reader
    return;
  }
  Drain();
}

void VirtualCard::Drain() {
  while (!held_ && !queue_.empty() && link_.Connected()) {
    std::vector<uint8_t> m = std::move(queue_.front());
    queue_.pop_front();
    Handle(m);
  }
}

void VirtualCard::Handle(const std::vector<uint8_t>& message) {
  if (!card_ || message.empty()) return;
  if (message.size() == 1) {
    switch (message[0]) {
      case kPowerOff:
      case kPowerOn:
      case kReset:
        card_->Reset();
        break;
      case kGetAtr:
        link_.Send(card_->Atr());
        break;
      default:
        break;  // an unknown control: nothing to answer
    }
    return;
  }
  ++apdus_;
  if (stallArmed_) {
    stallArmed_ = false;
    held_ = message;
    if (stallMs_) due_ = Clock::now() + std::chrono::milliseconds(*stallMs_);
    else due_.reset();
    return;
  }
  Answer(message);
}

void VirtualCard::Answer(const std::vector<uint8_t>& apdu) {
  if (tear_ && ClassicCard::IsWrite(apdu)) {
    const TearAt at = *tear_;
    tear_.reset();
    if (at == TearAt::After) card_->Process(apdu);
    Remove();
    return;
  }
  link_.Send(card_->Process(apdu));
  if (!link_.Connected()) Remove();
}

int VirtualCard::MsUntilDue() const {
  if (!held_ || !due_) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due_ - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left) + 1;
}

void VirtualCard::OnTimer() {
  if (!held_ || !due_ || Clock::now() < *due_) return;
  std::vector<uint8_t> apdu = std::move(*held_);
  held_.reset();
  due_.reset();
  Answer(apdu);
  Drain();
}

}  // namespace vcard
