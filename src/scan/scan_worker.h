#pragma once
// The card polling worker: a thread that opens the reader, polls for a card
// every TimeSpan, reads a new card into the customer record, asks the main
// window to verify it and types or pastes the identifier.
#include <memory>

#include "platform/beeper.h"
#include "config/settings.h"
#include "platform/key_injector.h"
#include "platform/reader/card_reader.h"
#include "scan/customer_record.h"
#include "scan/worker_context.h"

namespace varnok::scan {

class CScanWorker {
 public:
  // The thread polls `reader`, types through `injector` and beeps on
  // `beeper`, as the starts and stops do; it reads cards into `record`;
  // each start takes the output mode (USEHOOK) from `process`.
  CScanWorker(platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper,
              CustomerRecord& record, const config::ProcessSettings& process);
  ~CScanWorker();  // stops a running worker
  CScanWorker(const CScanWorker&) = delete;
  CScanWorker& operator=(const CScanWorker&) = delete;

  // Creates ctx's five events (stop no, stopped no, pause yes, result-shown
  // yes, hold no), replacing any earlier ones, and starts the thread;
  // plays the switch tone. False (nothing started) when the thread cannot be
  // created, when ctx has no main window, or while a worker is running or an
  // earlier thread has not left yet; a thread that cannot be created leaves
  // ctx without events.
  bool StartWorker(WorkerContext& ctx);
  // Always true. Asks the thread to leave and waits for it up to 2500 ms; the
  // thread is never killed. The events stay in ctx (signalled stop) until the
  // next start replaces them. Plays the switch tone in every case.
  bool StopWorker();
  // A thread has been started and not stopped.
  bool Running() const;
  // A thread that was asked to stop has not left yet (stuck in a reader
  // call): starts are refused until it has.
  bool EarlierThreadAlive() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnok::scan
