#include "scan/scan_worker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "platform/beeper.h"
#include "platform/codepage.h"
#include "support/recording_key_injector.h"
#include "scan/customer_record.h"
#include "scan/identifier_output.h"
#include "support/poll_until.h"
#include "support/recording_beeper.h"
#include "support/temp_dir.h"

namespace varnok::scan {
namespace {

using namespace std::chrono_literals;
using platform::KeySequence;

// Long enough for a pass on a loaded machine; asked often: the worker's
// passes are short.
bool Eventually(const std::function<bool()>& condition) { return test::PollUntil(condition, 8000, 5); }

struct ScriptedCard {
  uint32_t serial = 0x12345678;
  int type = 1;
  int kind = 0;
  int customerId = 1001;
  int cardNo = 2002;
  int status = 241;
  int medicalType = 3;
  std::string name = "张三";
  std::string outId = "2023001";
  std::string idCardNo = "11010519491231002X";
  std::string barcode = "L0012345";
  int readResult = 0;
  std::string failure;
};

void CopyText(char* dst, std::size_t size, const std::string& utf8) {
  std::string bytes;
  ASSERT_TRUE(platform::ToCodePage(utf8, bytes));
  std::strncpy(dst, bytes.c_str(), size - 1);
}

// A reader whose card the test puts on and takes off.
class ScriptedReader : public platform::CardReader {
 public:
  void Put(const ScriptedCard& card) {
    std::lock_guard lock(mutex_);
    card_ = card;
  }
  void Remove() {
    std::lock_guard lock(mutex_);
    card_.reset();
  }
  void SetOpenResult(int r) {
    std::lock_guard lock(mutex_);
    openResult_ = r;
  }
  // Unplugged, the reader neither opens nor answers FindCard (-1), as the
  // library's readers do when theirs has gone.
  void Unplug(bool unplugged) {
    std::lock_guard lock(mutex_);
    unplugged_ = unplugged;
  }
  void ThrowOnNextRead() {
    std::lock_guard lock(mutex_);
    throwOnRead_ = true;
  }
  int opens() const { return Get(opens_); }
  int closes() const { return Get(closes_); }
  int finds() const { return Get(finds_); }
  int reads() const { return Get(reads_); }
  int beeps() const { return Get(beeps_); }
  int setups() const { return Get(setups_); }
  struct Setup {
    ReaderSetup block;
    std::string cardKey, setupCode;
    int mode;
    int firstRwd, compType;
  };
  Setup setup() const {
    std::lock_guard lock(mutex_);
    return setup_;
  }

  int SetFirstRwd(int v) override {
    std::lock_guard lock(mutex_);
    setup_.firstRwd = v;
    return 0;
  }
  int SetCompCardType(int v) override {
    std::lock_guard lock(mutex_);
    setup_.compType = v;
    return 0;
  }
  int SetSysWorkMode(int mode, const ReaderSetup* s) override {
    std::lock_guard lock(mutex_);
    ++setups_;
    setup_.mode = mode;
    setup_.block = *s;
    setup_.cardKey = s->CardKey ? s->CardKey : "";
    setup_.setupCode = s->SetupCode ? s->SetupCode : "";
    return 0;
  }
  int Open() override {
    std::lock_guard lock(mutex_);
    ++opens_;
    return unplugged_ ? -1 : openResult_;
  }
  int Close() override {
    std::lock_guard lock(mutex_);
    ++closes_;
    return 0;
  }
  // FindCard stays inside the library until released, as a reader that
  // stopped answering does.
  void HangFinds(bool hang) {
    {
      std::lock_guard lock(mutex_);
      hangFinds_ = hang;
    }
    hangCv_.notify_all();
  }
  bool hanging() const {
    std::lock_guard lock(mutex_);
    return hung_;
  }
  int FindCard(uint32_t* serial) override {
    std::unique_lock lock(mutex_);
    while (hangFinds_) {
      hung_ = true;
      hangCv_.wait(lock);
    }
    hung_ = false;
    ++finds_;
    if (unplugged_) return -1;
    if (!card_) return 0;
    *serial = card_->serial;
    return card_->type;
  }
  int ReadAllCustomerInfo(CardInfo* info) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (throwOnRead_) {
      throwOnRead_ = false;
      throw std::bad_alloc();
    }
    if (!card_) return 1;
    const ScriptedCard& c = *card_;
    if (c.readResult != 0) {
      CopyText(info->FailureText, 128, c.failure);
      return c.readResult;
    }
    info->CardKind = c.kind;
    info->CustomerId = c.customerId;
    info->CardNo = c.cardNo;
    info->CardStatus = c.status;
    info->MedicalType = c.medicalType;
    CopyText(info->Name, 22, c.name);
    CopyText(info->OutId, 22, c.outId);
    CopyText(info->IdCardNo, 20, c.idCardNo);
    CopyText(info->Barcode, 22, c.barcode);
    return 0;
  }
  int Beep(int ms) override {
    std::lock_guard lock(mutex_);
    if (ms == 300) ++beeps_;
    return 0;
  }
  int ReadEPinfo(int, int32_t*, int32_t*, int32_t*, int) override { return 1; }
  int GetSamTermId(unsigned char*) override { return 1; }
  int WriteAccountInfo(int, const char*, const char*, uint32_t*, uint32_t*, int) override { return 1; }
  int WriteSubsidyInfo(int, const char*, const char*, uint32_t*, uint32_t*, int) override { return 1; }

 private:
  int Get(const int& v) const {
    std::lock_guard lock(mutex_);
    return v;
  }
  mutable std::mutex mutex_;
  std::condition_variable hangCv_;
  bool hangFinds_ = false;
  bool hung_ = false;
  std::optional<ScriptedCard> card_;
  int openResult_ = 0;
  bool unplugged_ = false;
  bool throwOnRead_ = false;
  int opens_ = 0, closes_ = 0, finds_ = 0, reads_ = 0, beeps_ = 0, setups_ = 0;
  Setup setup_{};
};

// The main window's side as the worker sees it: handles each sent
// notification at once (or never, when told not to answer).
class ScriptedMainWindow : public ScanNotifyTarget {
 public:
  ScriptedMainWindow(WorkerContext& ctx, const CustomerRecord& record) : ctx_(ctx), record_(record) {}

  bool allowOutput = true;
  bool answer = true;
  bool clipboardOk = true;
  bool clipboardHangs = false;  // the clipboard is never set: waits for the stop
  std::function<void()> onResult;  // runs while handling NotifyResult
  std::function<void()> onWaitPasteServed;  // runs when the worker waits for a paste to be fetched

  bool SendNotify(ScanNotifyKind kind, const platform::ManualResetEvent& stop) override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(kind);
      if (kind == NotifyResult) {
        std::lock_guard recordLock(record_.Lock);
        resultIds_.push_back(record_.OutputId);
      }
    }
    if (!answer) {
      while (!stop.Wait(20)) {
      }
      std::lock_guard lock(mutex_);
      ++abandoned_;
      return false;
    }
    if (kind == NotifyResult) {
      if (allowOutput) ctx_.OutputAllowed = 1;
      if (onResult) onResult();
    }
    ctx_.ResultShownEvent->Set();
    return true;
  }
  void PostTip(const std::string& text) override {
    std::lock_guard lock(mutex_);
    tips_.push_back(text);
  }
  void PostReaderState(bool open) override {
    std::lock_guard lock(mutex_);
    readerStates_.push_back(open);
  }
  std::vector<bool> readerStates() const {
    std::lock_guard lock(mutex_);
    return readerStates_;
  }
  bool SetClipboardText(const std::string& utf8, const platform::ManualResetEvent& stop) override {
    {
      std::lock_guard lock(mutex_);
      clipboard_.push_back(utf8);
    }
    if (clipboardHangs) {
      while (!stop.Wait(20)) {
      }
      return false;
    }
    return clipboardOk;
  }
  bool WaitPasteServed(int, const platform::ManualResetEvent&) override {
    if (onWaitPasteServed) onWaitPasteServed();
    return true;
  }

  std::vector<ScanNotifyKind> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  int count(ScanNotifyKind kind) const {
    auto s = sent();
    return static_cast<int>(std::count(s.begin(), s.end(), kind));
  }
  std::vector<std::string> tips() const {
    std::lock_guard lock(mutex_);
    return tips_;
  }
  std::vector<std::string> clipboard() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
  }
  std::vector<std::string> resultIds() const {
    std::lock_guard lock(mutex_);
    return resultIds_;
  }
  int abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

 private:
  WorkerContext& ctx_;
  const CustomerRecord& record_;
  mutable std::mutex mutex_;
  std::vector<ScanNotifyKind> sent_;
  std::vector<std::string> tips_;
  std::vector<std::string> clipboard_;
  std::vector<std::string> resultIds_;
  std::vector<bool> readerStates_;
  int abandoned_ = 0;
};

class ScanWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VARNOK_SYSTEM_DIR", dir_.str().c_str(), 1);
    process_.USEHOOK = 0;
    record_.ResetForStart();
    record_.ReaderOpen = 0;
    ctx_.MainWindow = &main_;
    ctx_.Settings.TimeSpan = 20;
    ctx_.Settings.AutoAddEnter = 1;
    ctx_.Settings.IDType = KindCardNo;
  }
  void TearDown() override {
    worker_.StopWorker();
    process_.USEHOOK = 0;
  }
  // Starts the worker with output switched on.
  void StartWithOutputOn() {
    ASSERT_TRUE(worker_.StartWorker(ctx_));
    ctx_.PauseEvent->Reset();
  }
  int BeepsOf(int hz, int ms) const {
    auto b = beeper_.Beeps();
    return static_cast<int>(std::count(b.begin(), b.end(), std::make_pair(hz, ms)));
  }
  // Key sequences other than the layout hot key.
  std::vector<KeySequence> Output() const {
    std::vector<KeySequence> out;
    for (auto& seq : keys_.Sequences())
      if (seq != LayoutHotkeySequence(kSiteHotkey)) out.push_back(seq);
    return out;
  }
  // The hot key of a site whose input method switches on it.
  static constexpr const char* kSiteHotkey = "Ctrl+Shift+1";
  // Lets a few polling passes go by.
  void Passes(int n) {
    const int start = reader_.finds();
    ASSERT_TRUE(Eventually([&] { return reader_.finds() >= start + 5 * n; }));
  }

  test::TempDir dir_;
  platform::RecordingBeeper beeper_;
  ScriptedReader reader_;
  platform::RecordingKeyInjector keys_;
  WorkerContext ctx_;
  CustomerRecord record_;
  config::ProcessSettings process_;
  ScriptedMainWindow main_{ctx_, record_};
  CScanWorker worker_{reader_, keys_, beeper_, record_, process_};
};

TEST_F(ScanWorkerTest, StartCreatesTheEventsAndStopEndsTheThread) {
  ASSERT_TRUE(worker_.StartWorker(ctx_));
  EXPECT_TRUE(worker_.Running());
  EXPECT_FALSE(ctx_.StopEvent->IsSet());
  EXPECT_FALSE(ctx_.StoppedEvent->IsSet());
  EXPECT_TRUE(ctx_.PauseEvent->IsSet());
  EXPECT_TRUE(ctx_.ResultShownEvent->IsSet());
  EXPECT_FALSE(ctx_.ScanHoldEvent->IsSet());
  EXPECT_EQ(BeepsOf(800, 350), 1);
  EXPECT_FALSE(worker_.StartWorker(ctx_));  // already running

  EXPECT_TRUE(worker_.StopWorker());
  EXPECT_FALSE(worker_.Running());
  EXPECT_TRUE(ctx_.StoppedEvent->IsSet());
  EXPECT_EQ(BeepsOf(800, 350), 2);
  EXPECT_TRUE(worker_.StopWorker());  // nothing running: still true, still a beep
  EXPECT_EQ(BeepsOf(800, 350), 3);

  ASSERT_TRUE(worker_.StartWorker(ctx_));  // fresh events
  EXPECT_FALSE(ctx_.StopEvent->IsSet());
  EXPECT_FALSE(ctx_.StoppedEvent->IsSet());
}

TEST_F(ScanWorkerTest, StartWithoutMainWindowFails) {
  ctx_.MainWindow = nullptr;
  EXPECT_FALSE(worker_.StartWorker(ctx_));
  EXPECT_FALSE(worker_.Running());
}

// A start whose thread cannot be created (no room left for its stack) leaves
// none of the events it made behind: a hold code or a deduction dialog finds
// no event to set while no worker runs.
TEST_F(ScanWorkerTest, AStartWhoseThreadCannotBeCreatedLeavesNoEvents) {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  ASSERT_TRUE(statm >> pages);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Room for the events and the thread's small state, not for its stack
    // (megabytes).
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (1ul << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (worker_.StartWorker(ctx_)) _exit(77);  // a stack left over from an earlier thread was reused
    const bool none = !ctx_.StopEvent && !ctx_.StoppedEvent && !ctx_.PauseEvent && !ctx_.ResultShownEvent &&
                      !ctx_.ScanHoldEvent;
    _exit(none && !worker_.Running() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the thread could be created within the limit";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ScanWorkerTest, HandsTheSettingsToTheReaderOnce) {
  test::WriteFile(dir_ / config::kIniFileName, "[SysMode]\nSetupCode=654321\n");
  ctx_.Settings.FirstRwd = 3;
  ctx_.Settings.CompType = 4;
  ctx_.Settings.Addr0 = 10;
  ctx_.Settings.Addr1 = 11;
  ctx_.Settings.Addr2 = 12;
  ctx_.Settings.CardMode = 5;
  ctx_.Settings.SysID = 77;
  ctx_.Settings.CardKey = "A1B2C3D4E5F6";
  ASSERT_TRUE(worker_.StartWorker(ctx_));
  ASSERT_TRUE(Eventually([&] { return reader_.opens() >= 1; }));
  const auto s = reader_.setup();
  EXPECT_EQ(reader_.setups(), 1);
  EXPECT_EQ(s.firstRwd, 3);
  EXPECT_EQ(s.compType, 4);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.block.Addr0, 10);
  EXPECT_EQ(s.block.Addr1, 11);
  EXPECT_EQ(s.block.Addr2, 12);
  for (int v : s.block.Reserved) EXPECT_EQ(v, 255);
  EXPECT_EQ(s.block.CardMode, 2);
  EXPECT_EQ(s.block.Zero, 0);
  EXPECT_EQ(s.block.SysID, 77);
  EXPECT_EQ(s.cardKey, "A1B2C3D4E5F6");
  EXPECT_EQ(s.setupCode, "654321");
}

TEST_F(ScanWorkerTest, OutputOffLeavesTheReaderAlone) {
  reader_.Put(ScriptedCard{});
  ASSERT_TRUE(worker_.StartWorker(ctx_));  // output starts switched off
  ASSERT_TRUE(Eventually([&] { return reader_.opens() == 1; }));
  // Paused, the worker neither searches nor opens again: 35 of its 20 ms
  // intervals go by without a call.
  test::HoldsFor([&] { return reader_.opens() == 1 && reader_.finds() == 0; }, 700, 5);
  EXPECT_EQ(reader_.opens(), 1);  // the open at thread start only
  EXPECT_EQ(reader_.finds(), 0);
  EXPECT_EQ(reader_.reads(), 0);
  EXPECT_EQ(record_.ReaderOpen.load(), 0);

  ctx_.PauseEvent->Reset();
  ASSERT_TRUE(Eventually([&] { return reader_.reads() == 1; }));
  EXPECT_EQ(reader_.opens(), 2);
  EXPECT_EQ(record_.ReaderOpen.load(), 1);
}

TEST_F(ScanWorkerTest, AFailedOpenIsRetriedEveryPass) {
  reader_.SetOpenResult(-1);
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.opens() >= 4; }));
  EXPECT_EQ(reader_.finds(), 0);
  reader_.SetOpenResult(0);
  ASSERT_TRUE(Eventually([&] { return reader_.finds() > 0; }));
  worker_.StopWorker();
  EXPECT_EQ(reader_.closes(), 1);  // the reader was open at the stop
}

TEST_F(ScanWorkerTest, ANewCardIsReadOnceAndOutputOnceThenReshown) {
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.count(NotifyReshow) >= 3; }));
  EXPECT_EQ(reader_.reads(), 1);
  EXPECT_EQ(main_.count(NotifyResult), 1);
  EXPECT_EQ(main_.sent().front(), NotifyResult);
  // No layout hot key by default: only the identifier and Enter.
  const auto seqs = keys_.Sequences();
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_EQ(seqs[0], TypeSequence(MakeKeyBuffer("2002"), false, ""));
  EXPECT_EQ(seqs[1], EnterSequence());
  EXPECT_EQ(reader_.beeps(), 1);
  EXPECT_EQ(ctx_.OutputAllowed.load(), 0);
  ASSERT_EQ(main_.resultIds().size(), 1u);
  EXPECT_EQ(main_.resultIds()[0], "2002");

  std::lock_guard lock(record_.Lock);
  const CustomerRecord& r = record_;
  EXPECT_EQ(r.Name, "张三");
  EXPECT_EQ(r.OutId, "2023001");
  EXPECT_EQ(r.CustomerId, "1001");
  EXPECT_EQ(r.CardNo, "2002");
  EXPECT_EQ(r.IdCardNo, "11010519491231002X");
  EXPECT_EQ(r.Barcode, "L0012345");
  EXPECT_EQ(r.StatusText, kStatusNormal);
  EXPECT_EQ(r.MedicalType, 3);
  EXPECT_EQ(r.OutputId, "2002");
  EXPECT_EQ(r.ReaderOpen.load(), 1);
}

TEST_F(ScanWorkerTest, ACardTakenOffAndPutBackIsReadAndOutputAgain) {
  ScriptedCard card;
  card.status = 0x42;  // not normal: a lost card still goes through the main window
  reader_.Put(card);
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  EXPECT_EQ(record_.StatusText, kStatusCardLost);
  reader_.Remove();
  Passes(2);
  reader_.Put(card);
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 2; }));
  EXPECT_EQ(reader_.reads(), 2);
  EXPECT_EQ(main_.count(NotifyResult), 2);
  EXPECT_EQ(Output().size(), 4u);  // typed + Enter, twice
}

TEST_F(ScanWorkerTest, AFailedReadBeepsAndTipsOnEveryPass) {
  ScriptedCard card;
  card.readResult = 5;
  card.failure = "卡片读取失败";
  reader_.Put(card);
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.reads() >= 3; }));
  ASSERT_TRUE(Eventually([&] { return static_cast<int>(main_.tips().size()) >= 3; }));
  for (const auto& tip : main_.tips()) EXPECT_EQ(tip, "卡片读取失败");
  {
    std::lock_guard lock(record_.Lock);
    EXPECT_EQ(record_.StatusText, "卡片读取失败");
  }
  EXPECT_GE(BeepsOf(1000, 300), 3);
  EXPECT_EQ(main_.count(NotifyResult), 0);
  EXPECT_EQ(main_.count(NotifyReshow), 0);
  EXPECT_TRUE(Output().empty());
  EXPECT_EQ(reader_.beeps(), 0);
}

// A hand-set layout hot key goes before the output of each new card, once.
TEST_F(ScanWorkerTest, AHandSetLayoutHotkeyPrecedesTheIdentifier) {
  ctx_.Settings.LayoutHotkey = kSiteHotkey;
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.count(NotifyReshow) >= 2; }));
  const std::vector<KeySequence> expected = {LayoutHotkeySequence(kSiteHotkey),
                                             TypeSequence(MakeKeyBuffer("2002"), false, ""), EnterSequence()};
  EXPECT_EQ(keys_.Sequences(), expected);
}

// The thread types with the settings it was started with, whatever the
// owner writes into the context meanwhile.
TEST_F(ScanWorkerTest, TheThreadWorksOnTheSettingsOfItsStart) {
  StartWithOutputOn();
  ctx_.Settings.IDType = KindStaffNo;
  ctx_.Settings.AutoAddEnter = 0;
  ctx_.Settings.AutoAddPreSign = 1;
  ctx_.Settings.PreSign = "X";
  ctx_.Settings.LayoutHotkey = kSiteHotkey;
  reader_.Put(ScriptedCard{});
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  const std::vector<KeySequence> expected = {TypeSequence(MakeKeyBuffer("2002"), false, ""), EnterSequence()};
  EXPECT_EQ(keys_.Sequences(), expected);
}

// A thread stuck in a reader call outlives its stop; a start is refused (and
// says so to the owner) until it has left.
TEST_F(ScanWorkerTest, AStartIsRefusedWhileAStuckThreadHasNotLeft) {
  StartWithOutputOn();
  reader_.HangFinds(true);
  ASSERT_TRUE(Eventually([&] { return reader_.hanging(); }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker_.StopWorker());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_FALSE(worker_.Running());
  EXPECT_TRUE(worker_.EarlierThreadAlive());
  auto* oldStopped = ctx_.StoppedEvent.get();
  EXPECT_FALSE(worker_.StartWorker(ctx_));
  EXPECT_EQ(ctx_.StoppedEvent.get(), oldStopped);  // its events are left alone

  reader_.HangFinds(false);
  ASSERT_TRUE(Eventually([&] { return oldStopped->IsSet(); }));
  EXPECT_FALSE(worker_.EarlierThreadAlive());
  EXPECT_TRUE(worker_.StartWorker(ctx_));
  EXPECT_TRUE(worker_.Running());
}

// A card whose customer or card number is not positive is read once and then
// left alone: never verified, never output, and never re-shown, since nothing
// on the screen belongs to it.
struct NumbersCase {
  const char* name;
  int customerId;
  int cardNo;
};
class ScanWorkerNumbersTest : public ScanWorkerTest, public ::testing::WithParamInterface<NumbersCase> {};

TEST_P(ScanWorkerNumbersTest, NotPositiveIsReadButNeitherVerifiedNorOutput) {
  ctx_.Settings.LayoutHotkey = kSiteHotkey;
  ScriptedCard card;
  card.customerId = GetParam().customerId;
  card.cardNo = GetParam().cardNo;
  reader_.Put(card);
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.reads() == 1; }));
  Passes(4);
  EXPECT_EQ(reader_.reads(), 1);
  EXPECT_EQ(main_.count(NotifyResult), 0);
  EXPECT_EQ(main_.count(NotifyReshow), 0);
  EXPECT_TRUE(keys_.Sequences().empty());
  EXPECT_EQ(reader_.beeps(), 0);
}

// After a good card, an unusable one never re-shows the good card's customer.
TEST_P(ScanWorkerNumbersTest, AfterAGoodCardNothingIsReshownForIt) {
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.count(NotifyReshow) >= 1; }));
  reader_.Remove();
  Passes(1);
  ScriptedCard card;
  card.serial = 0xBEEF;
  card.customerId = GetParam().customerId;
  card.cardNo = GetParam().cardNo;
  const int reshows = main_.count(NotifyReshow);
  reader_.Put(card);
  ASSERT_TRUE(Eventually([&] { return reader_.reads() == 2; }));
  Passes(4);
  EXPECT_EQ(main_.count(NotifyReshow), reshows);
  EXPECT_EQ(main_.count(NotifyResult), 1);
  EXPECT_EQ(reader_.beeps(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ScanWorkerNumbersTest,
                         ::testing::Values(NumbersCase{"CustomerNumberZero", 0, 2002},
                                           NumbersCase{"CardNumberNegative", 1001, -7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanWorkerTest, OutputNotAllowedReadsAndVerifiesAgainEveryPass) {
  ctx_.Settings.LayoutHotkey = kSiteHotkey;  // sent after each verification all the same
  main_.allowOutput = false;
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.count(NotifyResult) >= 3; }));
  EXPECT_GE(reader_.reads(), 3);
  EXPECT_EQ(main_.count(NotifyReshow), 0);
  EXPECT_TRUE(Output().empty());  // the layout hot key only
  EXPECT_GE(keys_.Count(), 3u);
  EXPECT_EQ(reader_.beeps(), 0);
}

TEST_F(ScanWorkerTest, OutputSwitchedOffWhileVerifyingSuppressesTheOutput) {
  main_.onResult = [this] { ctx_.PauseEvent->Set(); };
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.count(NotifyResult) == 1; }));
  // The typing would follow the answer at once; 15 passes' time without it.
  test::HoldsFor([&] { return Output().empty(); }, 300, 5);
  EXPECT_TRUE(Output().empty());
  main_.onResult = nullptr;
  ctx_.PauseEvent->Reset();
  // The card counts as new again once output is back on.
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  EXPECT_EQ(reader_.reads(), 2);
}

TEST_F(ScanWorkerTest, ACardWithoutHolderIdentificationTipsThenGoesOn) {
  ScriptedCard card;
  card.kind = 1;
  reader_.Put(card);
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  ASSERT_EQ(main_.tips().size(), 1u);
  EXPECT_EQ(main_.tips()[0], "卡不具备身份识别功能");
  EXPECT_EQ(main_.count(NotifyResult), 1);
}

TEST_F(ScanWorkerTest, SerialAllOnesAfterNoCardCountsAsNew) {
  ctx_.Settings.IDType = KindSerialDec;
  ctx_.Settings.AutoAddEnter = 0;
  StartWithOutputOn();
  Passes(2);  // no card: the last serial is "none"
  ScriptedCard card;
  card.serial = 0xFFFFFFFFu;
  reader_.Put(card);
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  const auto out = Output();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], TypeSequence(MakeKeyBuffer("-1"), false, ""));
}

TEST_F(ScanWorkerTest, SerialZeroIsReadAgainAfterAFailedRead) {
  ScriptedCard card;
  card.serial = 0;
  card.readResult = 2;
  card.failure = "读卡失败";
  reader_.Put(card);
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.reads() >= 3; }));
  EXPECT_EQ(main_.count(NotifyReshow), 0);
}

TEST_F(ScanWorkerTest, PrefixAndDeputySuffixShapeTheTypedIdentifier) {
  ctx_.Settings.IDType = KindStaffNo;
  ctx_.Settings.AutoTriEnd = 1;
  ctx_.Settings.DeputyExtend = "-1";
  ctx_.Settings.AutoAddPreSign = 1;
  ctx_.Settings.PreSign = "A-";
  ScriptedCard card;
  card.outId = "20230001-1";
  reader_.Put(card);
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  const auto out = Output();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], TypeSequence(MakeKeyBuffer("20230001"), true, "A-"));
  EXPECT_EQ(main_.resultIds()[0], "20230001-1");  // trimmed only after the verification
  std::lock_guard lock(record_.Lock);
  EXPECT_EQ(record_.OutputId, "20230001");
}

TEST_F(ScanWorkerTest, HoldStopsPollingAndTheNextCardGoesWithoutEnter) {
  process_.USEHOOK = 1;
  ctx_.Settings.AutoAddPreSign = 1;
  ctx_.Settings.PreSign = "K-";
  ctx_.Settings.IDType = KindIdCard;
  reader_.Put(ScriptedCard{});
  ASSERT_TRUE(worker_.StartWorker(ctx_));
  ctx_.ScanHoldEvent->Set();
  ctx_.PauseEvent->Reset();
  ASSERT_TRUE(Eventually([&] { return reader_.opens() == 1; }));
  // Held, the worker does not search: 30 of its 20 ms intervals without a
  // call.
  test::HoldsFor([&] { return reader_.finds() == 0 && reader_.opens() == 1; }, 600, 5);
  EXPECT_EQ(reader_.finds(), 0);
  EXPECT_EQ(reader_.opens(), 1);

  ctx_.ScanHoldEvent->Reset();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  EXPECT_EQ(main_.clipboard(), std::vector<std::string>{"K-11010519491231002X"});
  // Pasted, no layout hot key, and no Enter after the hold.
  EXPECT_EQ(keys_.Sequences(), std::vector<KeySequence>{PasteKeySequence()});

  reader_.Remove();
  Passes(1);
  ScriptedCard next;
  next.serial = 0xCAFE;
  reader_.Put(next);
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 2; }));
  const std::vector<KeySequence> expected = {PasteKeySequence(), PasteKeySequence(), EnterSequence()};
  EXPECT_EQ(keys_.Sequences(), expected);
}

// The deduction dialog holds the worker and takes the reader at any moment:
// during the polling interval, or while a card is being verified. Neither
// card may reach the screen while held; once released it goes as new.
TEST_F(ScanWorkerTest, AHoldThatComesMidPassKeepsTheCardOffTheScreen) {
  process_.USEHOOK = 1;
  ctx_.Settings.TimeSpan = 400;
  StartWithOutputOn();
  Passes(1);
  // In the interval: the hold and the card come before its end.
  ctx_.ScanHoldEvent->Set();
  reader_.Put(ScriptedCard{});
  // More than two of the 400 ms intervals: the pass that would have found
  // the card has come and gone without pasting it.
  test::HoldsFor([&] { return main_.clipboard().empty() && reader_.beeps() == 0; }, 900, 5);
  EXPECT_TRUE(main_.clipboard().empty());
  EXPECT_EQ(reader_.beeps(), 0);
  ctx_.ScanHoldEvent->Reset();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  EXPECT_EQ(main_.clipboard().size(), 1u);

  // While the next card is verified.
  reader_.Remove();
  Passes(1);
  main_.onResult = [this] { ctx_.ScanHoldEvent->Set(); };
  ScriptedCard next;
  next.serial = 0xCAFE;
  reader_.Put(next);
  ASSERT_TRUE(Eventually([&] { return main_.resultIds().size() >= 2; }));
  // The paste would follow the answer at once; more than one 400 ms
  // interval goes by without it.
  test::HoldsFor([&] { return main_.clipboard().size() == 1u && reader_.beeps() == 1; }, 600, 5);
  EXPECT_EQ(main_.clipboard().size(), 1u);
  EXPECT_EQ(reader_.beeps(), 1);
  main_.onResult = nullptr;
  ctx_.ScanHoldEvent->Reset();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 2; }));
  EXPECT_EQ(main_.clipboard().size(), 2u);
}

// An Enter after a paste waits for the paste to be fetched (a program may
// fetch it only after taking the next key); typing needs no such wait.
struct PasteWaitCase {
  const char* label;
  int hook, enter;
  std::vector<std::size_t> waitsAfter;  // sequences executed when each wait came
};
void PrintTo(const PasteWaitCase& c, std::ostream* os) { *os << c.label; }

class PasteWaitTest : public ScanWorkerTest, public ::testing::WithParamInterface<PasteWaitCase> {};

TEST_P(PasteWaitTest, OnlyTheEnterAfterAPasteWaitsForThePasteToBeFetched) {
  const PasteWaitCase& c = GetParam();
  process_.USEHOOK = c.hook;
  ctx_.Settings.AutoAddEnter = c.enter;
  std::mutex mutex;
  std::vector<std::size_t> waits;
  main_.onWaitPasteServed = [&] {
    std::lock_guard lock(mutex);
    waits.push_back(keys_.Count());
  };
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  worker_.StopWorker();
  std::lock_guard lock(mutex);
  EXPECT_EQ(waits, c.waitsAfter);
}

INSTANTIATE_TEST_SUITE_P(Modes, PasteWaitTest,
                         ::testing::Values(PasteWaitCase{"PasteAndEnter", 1, 1, {1}},
                                           PasteWaitCase{"PasteWithoutEnter", 1, 0, {}},
                                           PasteWaitCase{"TypingAndEnter", 0, 1, {}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ScanWorkerTest, AClipboardThatCannotBeSetReadsTheCardAgain) {
  process_.USEHOOK = 1;
  main_.clipboardOk = false;
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.clipboard().size() >= 3; }));
  EXPECT_GE(reader_.reads(), 3);
  EXPECT_TRUE(keys_.Sequences().empty());
  EXPECT_EQ(reader_.beeps(), 0);
}

TEST_F(ScanWorkerTest, ADisplayThatCannotBeReachedReadsTheCardAgain) {
  keys_.SetResult(false);
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.count(NotifyResult) >= 3; }));
  EXPECT_EQ(reader_.beeps(), 0);
}

TEST_F(ScanWorkerTest, AnExceptionInAPassIsSurvived) {
  reader_.ThrowOnNextRead();
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));
  EXPECT_EQ(reader_.reads(), 2);
}

TEST_F(ScanWorkerTest, StopWhileASentNotificationIsUnansweredEndsTheThread) {
  main_.answer = false;
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.count(NotifyResult) == 1; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker_.StopWorker());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 2500ms + 350ms);  // the wait, then the switch beep
  EXPECT_TRUE(ctx_.StoppedEvent->IsSet());  // the thread left by itself
  EXPECT_EQ(main_.abandoned(), 1);
  EXPECT_TRUE(Output().empty());
  EXPECT_TRUE(keys_.Sequences().empty());  // not even the hot key after an abandoned send
  EXPECT_EQ(reader_.closes(), 1);
  EXPECT_TRUE(worker_.StartWorker(ctx_));  // a new start is possible at once
}

TEST_F(ScanWorkerTest, StopWhileTheClipboardIsBeingSetEndsTheThreadWithoutPasting) {
  process_.USEHOOK = 1;
  main_.clipboardHangs = true;
  reader_.Put(ScriptedCard{});
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return main_.clipboard().size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker_.StopWorker());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms + 350ms);
  EXPECT_TRUE(ctx_.StoppedEvent->IsSet());  // left by itself
  EXPECT_TRUE(keys_.Sequences().empty());    // no Ctrl+V, no Enter
  EXPECT_EQ(reader_.beeps(), 0);
}

TEST_F(ScanWorkerTest, StopCutsALongPollingIntervalShort) {
  ctx_.Settings.TimeSpan = 3000;
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return reader_.opens() >= 2; }));
  // Opened, the worker waits out the 3 s interval before it searches: 300 ms
  // without a search put the stop well inside it.
  test::HoldsFor([&] { return reader_.finds() == 0; }, 300, 5);
  const auto start = std::chrono::steady_clock::now();
  worker_.StopWorker();
  EXPECT_TRUE(ctx_.StoppedEvent->IsSet());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

// The reader's state goes to the main window once per change: an unplugged
// reader is closed and opened again on every pass until it is back, and a
// card put on it then is read as usual.
TEST_F(ScanWorkerTest, AnUnpluggedReaderIsReportedOnceWhenItGoesAndOnceWhenItComesBack) {
  StartWithOutputOn();
  ASSERT_TRUE(Eventually([&] { return record_.ReaderOpen.load() == 1; }));
  Passes(3);
  EXPECT_EQ(main_.readerStates(), std::vector<bool>{true});

  reader_.Unplug(true);
  ASSERT_TRUE(Eventually([&] { return main_.readerStates().size() == 2; }));
  EXPECT_EQ(record_.ReaderOpen.load(), 0);
  const int closes = reader_.closes();
  EXPECT_GE(closes, 1);
  const int opens = reader_.opens();
  ASSERT_TRUE(Eventually([&] { return reader_.opens() >= opens + 5; }));  // tried on every pass
  EXPECT_EQ(main_.readerStates(), (std::vector<bool>{true, false}));
  EXPECT_EQ(reader_.closes(), closes);  // nothing open to close meanwhile

  reader_.Put(ScriptedCard{});
  reader_.Unplug(false);
  ASSERT_TRUE(Eventually([&] { return reader_.reads() == 1; }));
  EXPECT_EQ(main_.readerStates(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(record_.ReaderOpen.load(), 1);
  EXPECT_TRUE(Eventually([&] { return reader_.beeps() == 1; }));  // typed, then the reader beeps
}

TEST_F(ScanWorkerTest, AReaderMissingAtTheStartIsReportedOnceEvenWithOutputOff) {
  reader_.Unplug(true);
  ASSERT_TRUE(worker_.StartWorker(ctx_));  // output off: the open at thread start only
  ASSERT_TRUE(Eventually([&] { return !main_.readerStates().empty(); }));
  ctx_.PauseEvent->Reset();
  const int opens = reader_.opens();
  ASSERT_TRUE(Eventually([&] { return reader_.opens() >= opens + 3; }));
  EXPECT_EQ(main_.readerStates(), std::vector<bool>{false});
  reader_.Unplug(false);
  ASSERT_TRUE(Eventually([&] { return main_.readerStates().size() == 2; }));
  EXPECT_EQ(main_.readerStates(), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace varnok::scan
