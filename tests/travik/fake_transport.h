#pragma once
// A Transport with a card model behind it, for the reader logic's unit
// tests: the card can be taken off, exchanged, torn away at a write, made to
// give a short reply or to stall. Commands run on a DeadlineWorker, as the
// PC/SC transport's do, so a stall times out the same way.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "classic_card.h"
#include "pcsc/deadline_worker.h"
#include "pcsc/transport.h"

namespace varnok::test {

namespace pcsc = travik::pcsc;

class FakeTransport final : public pcsc::Transport {
 public:
  enum class AtWrite {
    Normal,
    TearBefore,      // the card leaves before applying the write, no reply
    TearAfter,       // the card applies the write, then leaves, no reply
    LoseReplyBefore, // no reply, nothing written, the card stays
    LoseReplyAfter,  // written, no reply, the card stays
    Stall,           // the write hangs until ReleaseStall, then is applied
  };

  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    vcard::ClassicCard* card = nullptr;  // the card on the reader, or none
    bool connected = false;
    AtWrite atWrite = AtWrite::Normal;
    bool stallNext = false;
    bool stalled = false;
    bool releaseStall = false;
    int shortReplyIn = -1;  // the command after this many more gives one byte
    int commands = 0;
    int resets = 0;
  };

  explicit FakeTransport(vcard::ClassicCard* card) : s_(std::make_shared<Shared>()) { s_->card = card; }
  ~FakeTransport() override { ReleaseStall(); }

  // The card on the reader (nullptr: none). Whatever was connected is gone.
  void Place(vcard::ClassicCard* card) {
    std::lock_guard lock(s_->m);
    s_->card = card;
    s_->connected = false;
  }
  void NextWrite(AtWrite what) {
    std::lock_guard lock(s_->m);
    s_->atWrite = what;
  }
  void StallNext() {
    std::lock_guard lock(s_->m);
    s_->stallNext = true;
  }
  bool Stalled() {
    std::lock_guard lock(s_->m);
    return s_->stalled;
  }
  void ReleaseStall() {
    {
      std::lock_guard lock(s_->m);
      s_->releaseStall = true;
    }
    s_->cv.notify_all();
  }
  void ShortReplyAfter(int commands) {
    std::lock_guard lock(s_->m);
    s_->shortReplyIn = commands;
  }
  int Commands() {
    std::lock_guard lock(s_->m);
    return s_->commands;
  }
  bool WorkerBusy() const { return worker_.Busy(); }

  pcsc::Outcome Open(pcsc::Deadline) override { return {}; }
  void Close() override { Disconnect(); }
  pcsc::Outcome Connect(pcsc::Bytes& atr, pcsc::Deadline deadline) override {
    Recover();
    pcsc::Outcome o;
    auto s = s_;
    auto got = std::make_shared<pcsc::Bytes>();
    auto out = std::make_shared<pcsc::Outcome>();
    const auto run = worker_.Call(
        [s, got, out] {
          std::lock_guard lock(s->m);
          if (!s->card) {
            out->link = pcsc::Link::NoCard;
            return;
          }
          s->card->Reset();
          s->connected = true;
          *got = s->card->Atr();
        },
        deadline);
    if (run != pcsc::DeadlineWorker::Run::Done) return {pcsc::Link::Busy, "读卡器无响应", false};
    if (out->ok()) atr = *got;
    return *out;
  }
  bool Connected() const override {
    std::lock_guard lock(s_->m);
    return s_->connected && !worker_.Busy();
  }
  int Resets() {
    std::lock_guard lock(s_->m);
    return s_->resets;
  }
  void Disconnect(bool reset = false) override {
    if (reset) {
      std::lock_guard lock(s_->m);
      ++s_->resets;
    }
    std::lock_guard lock(s_->m);
    s_->connected = false;
  }

  pcsc::Outcome Transmit(const pcsc::Bytes& apdu, pcsc::Bytes& reply, pcsc::Deadline deadline) override {
    Recover();
    auto s = s_;
    auto got = std::make_shared<pcsc::Bytes>();
    auto out = std::make_shared<pcsc::Outcome>();
    const auto run = worker_.Call(
        [s, got, out, apdu] {
          std::unique_lock lock(s->m);
          ++s->commands;
          if (!s->connected || !s->card) {
            s->connected = false;
            *out = {pcsc::Link::Gone, "卡片已移开", false};
            return;
          }
          out->sent = true;
          const bool stallWrite = vcard::ClassicCard::IsWrite(apdu) && s->atWrite == AtWrite::Stall;
          if (stallWrite) s->atWrite = AtWrite::Normal;
          if (s->stallNext || stallWrite) {
            s->stallNext = false;
            s->stalled = true;
            s->cv.wait(lock, [&] { return s->releaseStall; });
            s->releaseStall = false;
            s->stalled = false;
          }
          if (s->shortReplyIn >= 0 && s->shortReplyIn-- == 0) {
            *got = {0x90};
            *out = {pcsc::Link::Failed, "卡片应答过短", true};
            return;
          }
          if (vcard::ClassicCard::IsWrite(apdu) && s->atWrite != AtWrite::Normal) {
            const AtWrite what = s->atWrite;
            s->atWrite = AtWrite::Normal;
            if (what == AtWrite::TearAfter || what == AtWrite::LoseReplyAfter) s->card->Process(apdu);
            if (what == AtWrite::TearBefore || what == AtWrite::TearAfter) s->card = nullptr;
            s->connected = false;
            *out = {pcsc::Link::Failed, "卡片应答过短", true};
            return;
          }
          *got = s->card->Process(apdu);
        },
        deadline);
    if (run == pcsc::DeadlineWorker::Run::Busy) return {pcsc::Link::Busy, "读卡器无响应", false};
    if (run == pcsc::DeadlineWorker::Run::TimedOut) return {pcsc::Link::Timeout, "读卡器无响应", true};
    if (out->ok()) reply = *got;
    return *out;
  }

 private:
  // After a call that overran has returned, the connection is started afresh.
  void Recover() {
    if (worker_.TakeRecovered()) Disconnect();
  }

  std::shared_ptr<Shared> s_;
  pcsc::DeadlineWorker worker_;
};

}  // namespace varnok::test
