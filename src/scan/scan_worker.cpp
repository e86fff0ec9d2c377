#include "scan/scan_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/settings.h"
#include "platform/beeper.h"
#include "platform/codepage.h"
#include "scan/customer_record.h"
#include "scan/identifier_output.h"

namespace varnok::scan {

namespace {

inline constexpr const char* kStatusNoIdentification = "卡不具备身份识别功能";

// The last card seen. A serial is any 32-bit value, so the two "no card"
// states live outside that range.
constexpr int64_t kNoCard = -1;     // nothing on the reader
constexpr int64_t kReadAgain = -2;  // the card on the reader counts as new

constexpr int kStopWaitMs = 100;
constexpr int kEventPollMs = 10;
constexpr int kReshowWaitMs = 500;
constexpr int kResultWaitMs = 1500;
constexpr int kNoIdentificationPauseMs = 500;
constexpr int kStopTimeoutMs = 2500;
constexpr int kReaderBeepMs = 300;
// The longest the Enter after a paste waits for the paste to be fetched (a
// program that does not paste on Ctrl+V never fetches it).
constexpr int kPasteServedWaitMs = 500;

// A code-page text buffer of the card record as UTF-8.
std::string CardText(const char* buffer, std::size_t size) {
  if (buffer == nullptr) return {};
  const std::size_t n = strnlen(buffer, size);
  return platform::FromCodePageTruncated(std::string_view(buffer, n), n);
}

std::string CodePageOrSame(const std::string& utf8) {
  std::string out;
  if (platform::ToCodePage(utf8, out)) return out;
  return utf8;
}

}  // namespace

int ScanThreadProc(WorkerContext& ctx, const config::ScanSettings& s, bool hookMode, CardReader& reader,
                   platform::KeyInjector& injector) {
  // The events of this run: a later start replaces the context's pointers
  // only after this thread has left.
  platform::ManualResetEvent& stop = *ctx.StopEvent;
  platform::ManualResetEvent& stopped = *ctx.StoppedEvent;
  platform::ManualResetEvent& pause = *ctx.PauseEvent;
  platform::ManualResetEvent& resultShown = *ctx.ResultShownEvent;
  platform::ManualResetEvent& hold = *ctx.ScanHoldEvent;
  ScanNotifyTarget& mainWindow = *ctx.MainWindow;
  CustomerRecord& record = TheCustomerRecord();
  // The hand-set layout hot key; none by default.
  const platform::KeySequence layoutHotkey = LayoutHotkeySequence(s.LayoutHotkey);

  // Once, at thread start. The texts live as long as the thread: the library
  // may keep the pointers.
  reader.SetFirstRwd(s.FirstRwd);
  reader.SetCompCardType(s.CompType);
  const std::string cardKey = CodePageOrSame(s.CardKey);
  const std::string setupCode = CodePageOrSame(config::ReaderSetupCode());
  ReaderSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.Addr0 = s.Addr0;
  setup.Addr1 = s.Addr1;
  setup.Addr2 = s.Addr2;
  std::fill(std::begin(setup.Reserved), std::end(setup.Reserved), 255);
  setup.CardMode = s.CardMode % 3;
  setup.Zero = 0;
  setup.SysID = s.SysID;
  setup.CardKey = cardKey.c_str();
  setup.SetupCode = setupCode.c_str();
  reader.SetSysWorkMode(1, &setup);
  // The loop opens again and goes by that result; this one only tells the
  // main window whether there is a reader at all.
  const bool foundAtStart = reader.Open() == 0;

  // The reader's state as last reported to the main window: once per
  // change, not once per poll.
  std::optional<bool> reported;
  auto report = [&](bool open) {
    if (reported == open) return;
    reported = open;
    if (!open) record.ReaderOpen = 0;
    mainWindow.PostReaderState(open);
  };
  report(foundAtStart);

  bool readerOpen = false;
  int32_t port = 0;
  uint32_t serial = 0;
  int64_t lastSerial = kNoCard;
  // The main window has handled this card's NotifyResult, so what it shows
  // is this card's customer; only then is the card re-shown.
  bool lastCardShown = false;
  bool suppressNextEnter = false;
  bool pressEnter = false;
  std::string keyBuffer(kKeyBufferSize, '\0');
  CardInfo info;
  CardTextArea area;

  for (;;) {
    if (stop.Wait(kStopWaitMs)) break;
    if (pause.Wait(kEventPollMs)) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(kEventPollMs));
    if (hookMode && hold.Wait(kEventPollMs)) {
      suppressNextEnter = true;
      continue;
    }

    try {
      // Open the reader, or reopen it when the port setting changed.
      if (!readerOpen || s.IDXComm != port) {
        if (readerOpen) {
          reader.Close();
          readerOpen = false;
        }
        port = s.IDXComm;
        if (reader.Open() == 0) {
          readerOpen = true;
        } else {
          port = -1;
        }
        report(readerOpen);
        continue;
      }

      // The polling interval; a stop cuts it short. A hold that came
      // meanwhile (the deduction dialog took the reader) is honoured now.
      if (stop.Wait(std::max(0, s.TimeSpan))) continue;
      if (hookMode && hold.IsSet()) continue;
      record.ReaderOpen = 1;

      int found = 0;
      const int tries = std::max(1, s.FindTries);
      for (int i = 0; i < tries; ++i) {
        found = reader.FindCard(&serial);
        if (found > 0) break;
      }
      if (found <= 0) {
        serial = 0;
        lastSerial = kNoCard;
        if (found < 0) {
          // No reader answers (unplugged): it is opened again on the next
          // pass, until it is back.
          reader.Close();
          readerOpen = false;
          report(false);
        }
        continue;
      }

      if (lastSerial == static_cast<int64_t>(serial)) {
        // A card that was never verified (its numbers are not usable) has
        // nothing of its own on the screen: the window may still hold the
        // previous customer, who must not be shown for it.
        if (!lastCardShown) continue;
        resultShown.Reset();
        if (mainWindow.SendNotify(NotifyReshow, stop)) resultShown.Wait(kReshowWaitMs);
        continue;
      }

      // A new card.
      if (suppressNextEnter) {
        pressEnter = false;
        suppressNextEnter = false;
      } else {
        pressEnter = s.AutoAddEnter != 0;
      }
      lastSerial = serial;
      lastCardShown = false;
      ctx.CardSeq.fetch_add(1);
      {
        std::lock_guard lock(record.Lock);
        record.CustomerId.clear();
        record.CardNo.clear();
        record.Department.clear();
        record.OutputId.clear();
        record.Name.clear();
        record.Barcode.clear();
        record.Remark.clear();
        record.MedicalType = -1;
        record.StatusText = kStatusPlaceCard;
      }
      keyBuffer.assign(kKeyBufferSize, '\0');
      ctx.OutputAllowed = 0;
      PrepareCardInfo(info, area);

      if (reader.ReadAllCustomerInfo(&info) != 0) {
        platform::CurrentBeeper().Beep(1000, 300);
        const std::string failure = CardText(area.FailureText, sizeof area.FailureText);
        {
          std::lock_guard lock(record.Lock);
          record.StatusText = failure;
        }
        mainWindow.PostTip(failure);
        lastSerial = kReadAgain;
        continue;
      }

      if (info.CardKind != 0 && info.CardKind != 2) {
        {
          std::lock_guard lock(record.Lock);
          record.StatusText = kStatusNoIdentification;
        }
        mainWindow.PostTip(kStatusNoIdentification);
        if (stop.Wait(kNoIdentificationPauseMs)) continue;
      }

      {
        std::lock_guard lock(record.Lock);
        record.StatusText = info.CardStatus == 241 ? kStatusNormal : kStatusCardLost;
        record.Name = CardText(area.Name, sizeof area.Name);
        record.OutId = CardText(area.OutId, sizeof area.OutId);
        record.MedicalType = info.MedicalType;
        record.IdCardNo = CardText(area.IdCardNo, sizeof area.IdCardNo);
        record.Barcode = CardText(area.Barcode, sizeof area.Barcode);
        record.CustomerId = std::to_string(info.CustomerId);
        record.CardNo = std::to_string(info.CardNo);
        record.OutputId = FormOutputId(s.IDType, record, serial, s.RvsSn != 0);
      }

      if (info.CustomerId <= 0 || info.CardNo <= 0) continue;

      // The keys the identifier will need are bound while the main window
      // verifies the customer, not in the time its typing takes.
      if (!hookMode) {
        std::string outputId;
        {
          std::lock_guard lock(record.Lock);
          outputId = record.OutputId;
        }
        PrepareIdentifier(injector, outputId, s);
      }

      resultShown.Reset();
      if (!mainWindow.SendNotify(NotifyResult, stop)) continue;  // abandoned: the stop came
      lastCardShown = true;
      if (!hookMode && !layoutHotkey.empty()) injector.Execute(layoutHotkey);
      resultShown.Wait(kResultWaitMs);

      {
        std::lock_guard lock(record.Lock);
        record.OutputId = TrimDeputyExtend(record.OutputId, s.AutoTriEnd != 0, s.DeputyExtend);
        if (!hookMode) keyBuffer = MakeKeyBuffer(record.OutputId);
      }

      if (pause.Wait(kEventPollMs) || ctx.OutputAllowed == 0) {
        lastSerial = kReadAgain;
        continue;
      }

      // Held while this card was being read: nothing goes to the screen,
      // and the card counts as new once the hold is over.
      if (hookMode && hold.IsSet()) {
        lastSerial = kReadAgain;
        continue;
      }
      bool delivered;
      if (hookMode) {
        std::string pasteText;
        {
          std::lock_guard lock(record.Lock);
          record.OutputId = PasteText(record.OutputId, s.AutoAddPreSign != 0, s.PreSign);
          pasteText = record.OutputId;
        }
        delivered = PasteIdentifier(injector, mainWindow, stop, pasteText);
      } else {
        delivered = TypeIdentifier(injector, keyBuffer, s);
      }
      if (!delivered) {
        lastSerial = kReadAgain;
        continue;
      }
      if (pressEnter) {
        if (hookMode) mainWindow.WaitPasteServed(kPasteServedWaitMs, stop);
        injector.Execute(EnterSequence());
      }

      reader.Beep(kReaderBeepMs);
      ctx.OutputAllowed = 0;
    } catch (const std::exception&) {
      // Out of memory in a text operation and the like: go on with the next
      // pass, and take the card on the reader as new so it is not left
      // half-handled.
      lastSerial = kReadAgain;
    }
  }

  if (readerOpen) reader.Close();
  stopped.Set();
  return 0;
}

struct CScanWorker::Impl {
  Impl(CardReader& r, platform::KeyInjector& i) : reader(r), injector(i) {}
  CardReader& reader;
  platform::KeyInjector& injector;
  mutable std::mutex mutex;
  std::thread thread;
  WorkerContext* ctx = nullptr;
  platform::ManualResetEvent* stopped = nullptr;  // the thread's own
  bool running = false;

  // A thread that was asked to stop and has left by now is joined.
  bool ReapLeftThread() {
    if (!thread.joinable()) return true;
    if (stopped != nullptr && stopped->IsSet()) {
      thread.join();
      return true;
    }
    return false;
  }
};

CScanWorker::CScanWorker(CardReader& reader, platform::KeyInjector& injector)
    : impl_(std::make_unique<Impl>(reader, injector)) {}

CScanWorker::~CScanWorker() {
  if (Running()) StopWorker();
  std::lock_guard lock(impl_->mutex);
  if (!impl_->ReapLeftThread()) {
    // Still inside a reader call after its stop: it owns nothing of ours
    // but the context's events, which outlive it in the context.
    impl_->thread.detach();
  }
}

bool CScanWorker::StartWorker(WorkerContext& ctx) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running || !impl_->ReapLeftThread() || ctx.MainWindow == nullptr) return false;
    // The thread works on its own copy, taken now: the owner may reload the
    // settings while an earlier thread that did not stop in time still runs.
    const config::ScanSettings settings = ctx.Settings;
    const bool hookMode = config::Process().USEHOOK != 0;

    ctx.StopEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.StoppedEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.PauseEvent = std::make_unique<platform::ManualResetEvent>(true);
    ctx.ResultShownEvent = std::make_unique<platform::ManualResetEvent>(true);
    ctx.ScanHoldEvent = std::make_unique<platform::ManualResetEvent>(false);
    try {
      CardReader& reader = impl_->reader;
      platform::KeyInjector& injector = impl_->injector;
      impl_->thread = std::thread(
          [&ctx, settings, hookMode, &reader, &injector] { ScanThreadProc(ctx, settings, hookMode, reader, injector); });
    } catch (const std::exception&) {
      ctx.StopEvent.reset();
      ctx.StoppedEvent.reset();
      ctx.PauseEvent.reset();
      ctx.ResultShownEvent.reset();
      return false;
    }
    impl_->ctx = &ctx;
    impl_->stopped = ctx.StoppedEvent.get();
    impl_->running = true;
  }
  platform::CurrentBeeper().Beep(800, 350);
  return true;
}

bool CScanWorker::StopWorker() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running) {
      impl_->ctx->StopEvent->Set();
      if (impl_->stopped->Wait(kStopTimeoutMs)) impl_->thread.join();
      // Otherwise the thread is left to finish its reader call; a start
      // refuses until it has left.
      impl_->running = false;
    }
  }
  platform::CurrentBeeper().Beep(800, 350);
  return true;
}

bool CScanWorker::EarlierThreadAlive() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->running && impl_->thread.joinable() && !(impl_->stopped && impl_->stopped->IsSet());
}

bool CScanWorker::Running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

}  // namespace varnok::scan
