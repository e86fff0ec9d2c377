#pragma once
// The scan thread's polling loop: one object per thread run, one method per
// step of a polling pass. The thread works on its own copy of the settings
// and on the events the worker's start created for this run.
#include <cstdint>
#include <optional>
#include <string>

#include "config/scan_settings.h"
#include "platform/beeper.h"
#include "platform/event.h"
#include "platform/key_injector.h"
#include "platform/reader/card_reader.h"
#include "scan/customer_record.h"
#include "scan/notify.h"
#include "scan/worker_context.h"

namespace varnok::scan {

class ScanLoop {
 public:
  // `hookMode`: the identifier is pasted, and a hold stops the polling. The
  // card read goes into `record`.
  ScanLoop(WorkerContext& ctx, const config::ScanSettings& settings, bool hookMode, CustomerRecord& record,
           platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper);
  ScanLoop(const ScanLoop&) = delete;
  ScanLoop& operator=(const ScanLoop&) = delete;

  // Sets the reader up, polls until StopEvent is signalled, closes the reader
  // and signals StoppedEvent. Returns 0.
  int Run();

 private:
  // Where the card last taken up stands. A card found on the reader is new
  // unless it is the last card (same serial) in state Taken or Shown.
  enum class CardState {
    NoCard,     // nothing on the reader
    ReadAgain,  // the card on the reader counts as new on the next pass
    Taken,      // lastSerial_ was taken up but never shown (its numbers are
                // unusable, or the stop came while the main window had it)
    Shown,      // the main window has handled lastSerial_'s NotifyResult
  };

  void SetUpReader();
  void ReportReader(bool open);
  // The paused and held passes: true when this pass does not poll.
  bool Idle();
  // The polling part of a pass; what it reads is recorded in card_.
  void Poll();
  void OpenReader();
  // The polling interval; false when a stop or a hold came meanwhile.
  bool AwaitInterval();
  // The serial of the card on the reader, if any.
  std::optional<uint32_t> FindCard();
  // The last card is still on the reader: keep its customer on the screen.
  void Reshow();
  // A new card: the record, the key buffer and the permission start afresh.
  void TakeUp(uint32_t serial);
  // Reads the card into the record; false when there is nothing to verify.
  bool ReadCard(uint32_t serial);
  // Has the main window verify and show the customer; false when the stop
  // came first.
  bool Verify();
  // Types or pastes the identifier when the main window allowed it.
  void Output();
  bool Deliver();

  WorkerContext& ctx_;
  const config::ScanSettings& s_;
  const bool hookMode_;
  platform::CardReader& reader_;
  platform::KeyInjector& injector_;
  platform::Beeper& beeper_;
  platform::ManualResetEvent& stop_;
  platform::ManualResetEvent& stopped_;
  platform::ManualResetEvent& pause_;
  platform::ManualResetEvent& resultShown_;
  platform::ManualResetEvent& hold_;
  ScanNotifyTarget& mainWindow_;
  CustomerRecord& record_;
  // The hand-set layout hot key; none by default.
  const platform::KeySequence layoutHotkey_;

  // Handed to the library at set-up, which may keep the pointers: they live
  // as long as the thread.
  std::string cardKey_;
  std::string setupCode_;
  // The reader's state as last reported to the main window: once per
  // change, not once per poll.
  std::optional<bool> reported_;
  bool readerOpen_ = false;
  CardState card_ = CardState::NoCard;
  uint32_t lastSerial_ = 0;  // meaningful in Taken and Shown
  // The deduction dialog held the worker: its next new card goes without
  // the trailing Enter.
  bool suppressNextEnter_ = false;
  bool pressEnter_ = false;
  std::string keyBuffer_;
  CardInfo info_;
  CardTextArea area_;
};

// The thread's procedure, given the context, the thread's own copy of the
// settings and the output mode (paste in hook mode), both taken at start,
// and the record it reads cards into; returns 0 when StopEvent is signalled.
int ScanThreadProc(WorkerContext& ctx, const config::ScanSettings& settings, bool hookMode, CustomerRecord& record,
                   platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper);

}  // namespace varnok::scan
