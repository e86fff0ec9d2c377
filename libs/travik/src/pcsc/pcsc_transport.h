#pragma once
// The Transport over libpcsclite. Every PC/SC call runs on a DeadlineWorker:
// the caller waits at most until its deadline; a call that overran keeps the
// worker busy (later calls fail at once with Busy) until it returns, and then
// the card connection and the context are dropped and made again.
#include <atomic>
#include <memory>
#include <string>

#include "pcsc/deadline_worker.h"
#include "pcsc/reader_choice.h"
#include "pcsc/transport.h"

namespace travik::pcsc {

class PcscTransport final : public Transport {
 public:
  PcscTransport();
  ~PcscTransport() override;

  // Takes effect at the next Open.
  void Choose(const ReaderChoice& choice);
  // The name of the reader in use (after a successful Open).
  std::string ReaderName() const;

  Outcome Open(Deadline deadline) override;
  void Close() override;
  Outcome Connect(Bytes& atr, Deadline deadline) override;
  bool Connected() const override;
  void Disconnect(bool reset = false) override;
  Outcome Transmit(const Bytes& apdu, Bytes& reply, Deadline deadline) override;

  struct State;

 private:
  template <class Result, class Job>
  Result Run(Deadline deadline, Job job);

  std::shared_ptr<State> st_;
  DeadlineWorker worker_;
};

}  // namespace travik::pcsc
