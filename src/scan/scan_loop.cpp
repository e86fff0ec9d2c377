#include "scan/scan_loop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "config/settings.h"
#include "platform/beeper.h"
#include "platform/codepage.h"
#include "scan/identifier_output.h"

namespace varnok::scan {

namespace {

inline constexpr const char* kStatusNoIdentification = "卡不具备身份识别功能";

constexpr int kStopWaitMs = 100;
constexpr int kEventPollMs = 10;
constexpr int kReshowWaitMs = 500;
constexpr int kResultWaitMs = 1500;
constexpr int kNoIdentificationPauseMs = 500;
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

ScanLoop::ScanLoop(WorkerContext& ctx, const config::ScanSettings& settings, bool hookMode, CustomerRecord& record,
                   platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper)
    : ctx_(ctx),
      s_(settings),
      hookMode_(hookMode),
      reader_(reader),
      injector_(injector),
      beeper_(beeper),
      stop_(*ctx.StopEvent),
      stopped_(*ctx.StoppedEvent),
      pause_(*ctx.PauseEvent),
      resultShown_(*ctx.ResultShownEvent),
      hold_(*ctx.ScanHoldEvent),
      mainWindow_(*ctx.MainWindow),
      record_(record),
      layoutHotkey_(LayoutHotkeySequence(settings.LayoutHotkey)),
      keyBuffer_(kKeyBufferSize, '\0') {}

int ScanLoop::Run() {
  SetUpReader();
  while (!stop_.Wait(kStopWaitMs)) {
    if (Idle()) continue;
    try {
      Poll();
    } catch (const std::exception&) {
      // Out of memory in a text operation and the like: go on with the next
      // pass, and take the card on the reader as new so it is not left
      // half-handled.
      card_ = CardState::ReadAgain;
    }
  }
  if (readerOpen_) reader_.Close();
  stopped_.Set();
  return 0;
}

void ScanLoop::SetUpReader() {
  reader_.SetFirstRwd(s_.FirstRwd);
  reader_.SetCompCardType(s_.CompType);
  cardKey_ = CodePageOrSame(s_.CardKey);
  setupCode_ = CodePageOrSame(config::ReaderSetupCode());
  ReaderSetup setup;
  std::memset(&setup, 0, sizeof setup);
  setup.Addr0 = s_.Addr0;
  setup.Addr1 = s_.Addr1;
  setup.Addr2 = s_.Addr2;
  std::fill(std::begin(setup.Reserved), std::end(setup.Reserved), 255);
  setup.CardMode = s_.CardMode % 3;
  setup.Zero = 0;
  setup.SysID = s_.SysID;
  setup.CardKey = cardKey_.c_str();
  setup.SetupCode = setupCode_.c_str();
  reader_.SetSysWorkMode(1, &setup);
  // The loop opens again and goes by that result; this one only tells the
  // main window whether there is a reader at all.
  ReportReader(reader_.Open() == 0);
}

void ScanLoop::ReportReader(bool open) {
  if (reported_ == open) return;
  reported_ = open;
  if (!open) record_.ReaderOpen = 0;
  mainWindow_.PostReaderState(open);
}

bool ScanLoop::Idle() {
  if (pause_.Wait(kEventPollMs)) return true;
  std::this_thread::sleep_for(std::chrono::milliseconds(kEventPollMs));
  if (hookMode_ && hold_.Wait(kEventPollMs)) {
    suppressNextEnter_ = true;
    return true;
  }
  return false;
}

void ScanLoop::Poll() {
  if (!readerOpen_) {
    OpenReader();
    return;
  }
  if (!AwaitInterval()) return;
  const std::optional<uint32_t> serial = FindCard();
  if (!serial) return;
  if ((card_ == CardState::Taken || card_ == CardState::Shown) && *serial == lastSerial_) {
    Reshow();
    return;
  }
  TakeUp(*serial);
  if (!ReadCard(*serial)) return;
  if (!Verify()) return;
  Output();
}

void ScanLoop::OpenReader() {
  // Tried again on every pass until it opens. The port setting cannot
  // change under a running thread (it works on its own copy; a settings
  // change restarts the worker), so an open reader stays open until it stops
  // answering or the thread leaves.
  readerOpen_ = reader_.Open() == 0;
  ReportReader(readerOpen_);
}

bool ScanLoop::AwaitInterval() {
  // A stop cuts the interval short. A hold that came meanwhile (the
  // deduction dialog took the reader) is honoured now.
  if (stop_.Wait(std::max(0, s_.TimeSpan))) return false;
  if (hookMode_ && hold_.IsSet()) return false;
  record_.ReaderOpen = 1;
  return true;
}

std::optional<uint32_t> ScanLoop::FindCard() {
  uint32_t serial = 0;
  int found = 0;
  const int tries = std::max(1, s_.FindTries);
  for (int i = 0; i < tries; ++i) {
    found = reader_.FindCard(&serial);
    if (found > 0) return serial;
  }
  card_ = CardState::NoCard;
  if (found < 0) {
    // No reader answers (unplugged): it is opened again on the next pass,
    // until it is back.
    reader_.Close();
    readerOpen_ = false;
    ReportReader(false);
  }
  return std::nullopt;
}

void ScanLoop::Reshow() {
  // A card that was never verified (its numbers are not usable) has nothing
  // of its own on the screen: the window may still hold the previous
  // customer, who must not be shown for it.
  if (card_ != CardState::Shown) return;
  resultShown_.Reset();
  if (mainWindow_.SendNotify(NotifyReshow, stop_)) resultShown_.Wait(kReshowWaitMs);
}

void ScanLoop::TakeUp(uint32_t serial) {
  pressEnter_ = !suppressNextEnter_ && s_.AutoAddEnter != 0;
  suppressNextEnter_ = false;
  lastSerial_ = serial;
  card_ = CardState::Taken;
  ctx_.CardSeq.fetch_add(1);
  {
    std::lock_guard lock(record_.Lock);
    record_.CustomerId.clear();
    record_.CardNo.clear();
    record_.Department.clear();
    record_.OutputId.clear();
    record_.Name.clear();
    record_.Barcode.clear();
    record_.Remark.clear();
    record_.MedicalType = -1;
    record_.StatusText = kStatusPlaceCard;
  }
  keyBuffer_.assign(kKeyBufferSize, '\0');
  ctx_.OutputAllowed = 0;
  platform::PrepareCardInfo(info_, area_);
}

bool ScanLoop::ReadCard(uint32_t serial) {
  if (reader_.ReadAllCustomerInfo(&info_) != 0) {
    beeper_.Play(platform::kAlarmTone);
    const std::string failure = CardText(area_.FailureText, sizeof area_.FailureText);
    {
      std::lock_guard lock(record_.Lock);
      record_.StatusText = failure;
    }
    mainWindow_.PostTip(failure);
    card_ = CardState::ReadAgain;
    return false;
  }

  if (info_.CardKind != 0 && info_.CardKind != 2) {
    {
      std::lock_guard lock(record_.Lock);
      record_.StatusText = kStatusNoIdentification;
    }
    mainWindow_.PostTip(kStatusNoIdentification);
    if (stop_.Wait(kNoIdentificationPauseMs)) return false;
  }

  {
    std::lock_guard lock(record_.Lock);
    record_.StatusText = info_.CardStatus == platform::kCardStatusNormal ? kStatusNormal : kStatusCardLost;
    record_.Name = CardText(area_.Name, sizeof area_.Name);
    record_.OutId = CardText(area_.OutId, sizeof area_.OutId);
    record_.MedicalType = info_.MedicalType;
    record_.IdCardNo = CardText(area_.IdCardNo, sizeof area_.IdCardNo);
    record_.Barcode = CardText(area_.Barcode, sizeof area_.Barcode);
    record_.CustomerId = std::to_string(info_.CustomerId);
    record_.CardNo = std::to_string(info_.CardNo);
    record_.OutputId = FormOutputId(s_.IDType, record_, serial, s_.RvsSn != 0);
  }
  // Without usable numbers nothing is verified; while the card stays, the
  // passes leave it alone.
  return info_.CustomerId > 0 && info_.CardNo > 0;
}

bool ScanLoop::Verify() {
  // The keys the identifier will need are bound while the main window
  // verifies the customer, not in the time its typing takes.
  if (!hookMode_) {
    std::string outputId;
    {
      std::lock_guard lock(record_.Lock);
      outputId = record_.OutputId;
    }
    PrepareIdentifier(injector_, outputId, s_);
  }

  resultShown_.Reset();
  if (!mainWindow_.SendNotify(NotifyResult, stop_)) return false;  // abandoned: the stop came
  card_ = CardState::Shown;
  if (!hookMode_ && !layoutHotkey_.empty()) injector_.Execute(layoutHotkey_);
  resultShown_.Wait(kResultWaitMs);
  return true;
}

void ScanLoop::Output() {
  {
    std::lock_guard lock(record_.Lock);
    record_.OutputId = TrimDeputyExtend(record_.OutputId, s_.AutoTriEnd != 0, s_.DeputyExtend);
    if (!hookMode_) keyBuffer_ = MakeKeyBuffer(record_.OutputId);
  }

  // Not allowed, or output switched off meanwhile: the card is read and
  // verified again on the next pass. Held while this card was being read:
  // nothing goes to the screen, and the card counts as new once the hold is
  // over.
  if (pause_.Wait(kEventPollMs) || ctx_.OutputAllowed == 0 || (hookMode_ && hold_.IsSet()) || !Deliver()) {
    card_ = CardState::ReadAgain;
    return;
  }
  if (pressEnter_) {
    if (hookMode_) mainWindow_.WaitPasteServed(kPasteServedWaitMs, stop_);
    injector_.Execute(EnterSequence());
  }
  reader_.Beep(kReaderBeepMs);
  ctx_.OutputAllowed = 0;
}

bool ScanLoop::Deliver() {
  if (!hookMode_) return TypeIdentifier(injector_, keyBuffer_, s_);
  std::string pasteText;
  {
    std::lock_guard lock(record_.Lock);
    record_.OutputId = PasteText(record_.OutputId, s_.AutoAddPreSign != 0, s_.PreSign);
    pasteText = record_.OutputId;
  }
  return PasteIdentifier(injector_, mainWindow_, stop_, pasteText);
}

int ScanThreadProc(WorkerContext& ctx, const config::ScanSettings& settings, bool hookMode, CustomerRecord& record,
                   platform::CardReader& reader, platform::KeyInjector& injector, platform::Beeper& beeper) {
  return ScanLoop(ctx, settings, hookMode, record, reader, injector, beeper).Run();
}

}  // namespace varnok::scan
