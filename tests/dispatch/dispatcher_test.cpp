// The scan-notification handler against the real information and tip
// windows, with scripted lookups and a recording beeper.
#include "verify/dispatcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "display/info_dlg.h"
#include "display/placement.h"
#include "display/tip_dlg.h"
#include "platform/beeper.h"
#include "scan/notify.h"
#include "support/recording_beeper.h"
#include "support/temp_dir.h"

namespace varnok::verify {
namespace {

using config::ColorRef;
using config::Rgb;
namespace fs = std::filesystem;

const std::string kNormal = "正常";
const std::string kLost = "挂失卡";
const std::string kCardOnlyLost = "卡挂失";
const std::string kDbLost = "库挂失";
const std::string kExpired = "卡已失效";
const std::string kNotFound = "查无此人";
const std::string kDbNotConnected = "服务器数据库未连接";

// Each status gets colours of its own, so a wrong pick shows.
config::StatusColors DistinctColors() {
  config::StatusColors c;
  c.Normal = Rgb(1, 2, 3);
  c.Background = Rgb(11, 12, 13);
  c.Loss = Rgb(21, 22, 23);
  c.BGLoss = Rgb(31, 32, 33);
  c.CardLoss = Rgb(41, 42, 43);
  c.BGCardLoss = Rgb(51, 52, 53);
  c.DBLoss = Rgb(61, 62, 63);
  c.BGDBLoss = Rgb(71, 72, 73);
  c.NotExist = Rgb(81, 82, 83);
  c.BGNotExist = Rgb(91, 92, 93);
  return c;
}

// Lookups scripted per test; every call is logged by name.
class FakeLookups : public CustomerLookups {
 public:
  using Lookup = std::function<bool()>;

  bool ConnectIdentityDb() override {
    calls.push_back("connect");
    idle = 0;  // a connection attempt restarts the idle count
    connected = connectSucceeds;
    return connected;
  }
  // While `declinesBeforeLookup` (background attempts are due) it declines.
  bool ConnectBeforeLookup() override {
    if (!declinesBeforeLookup) return ConnectIdentityDb();
    calls.push_back("declined");
    return false;
  }
  bool LookupClassic() override { return Run("classic", classic); }
  bool LookupCurrent() override { return Run("current", current); }
  bool LookupByWebService() override { return Run("web", web); }
  bool DbConnected() const override { return connected; }
  bool DbConnecting() const override { return connecting; }
  int& IdleCount() override { return idle; }

  bool connected = false;
  bool connectSucceeds = false;
  bool connecting = false;
  bool declinesBeforeLookup = false;
  int idle = 0;
  Lookup classic, current, web;
  std::vector<std::string> calls;

 private:
  bool Run(const char* name, const Lookup& fn) {
    calls.push_back(name);
    return fn ? fn() : true;
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.StopEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.StoppedEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.PauseEvent = std::make_unique<platform::ManualResetEvent>(true);
    ctx.ResultShownEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.ScanHoldEvent = std::make_unique<platform::ManualResetEvent>(false);
    ctx.Settings.SHOW = 1;
    main.Colors = DistinctColors();
    // A card as the worker leaves it.
    record.Name = "张三";
    record.OutId = "20240001";
    record.CustomerId = "1001";
    record.CardNo = "501";
    record.IdCardNo = "110101199001011234";
    record.Barcode = "B0001";
    record.OutputId = "20240001";
    record.StatusText = kNormal;
    record.MedicalType = -1;
    handler = std::make_unique<CScanNotifyHandler>(CScanNotifyHandler::Deps{
        ctx, main, record, [this](const display::InfoUpdate& u) { info.Apply(u); }, tip, lookups,
        [this] { ++timerStarts; }, beeper});
  }
  void TearDown() override {
    info.hide();
    tip.hide();
  }

  // A scripted lookup that ends in `status`, allowing output when normal.
  FakeLookups::Lookup EndsIn(const std::string& status, bool result = true) {
    return [this, status, result] {
      ctx.OutputAllowed = 0;
      record.StatusText = status;
      if (status == kNormal) ctx.OutputAllowed = 1;
      return result;
    };
  }
  // A lookup against a database that cannot be reached.
  FakeLookups::Lookup Unreachable() {
    return [this] {
      ctx.OutputAllowed = 0;
      record.Department = kDbNotConnected;
      return false;
    };
  }

  int Notify(int kind, const std::string& text = {}) { return handler->OnScanNotify(kind, text); }
  size_t Beeps() const { return beeper.Beeps().size(); }
  bool Allowed() const { return ctx.OutputAllowed != 0; }

  platform::RecordingBeeper beeper;
  scan::WorkerContext ctx;
  config::MainWindowSettings main;
  scan::CustomerRecord record;
  display::CInfoDlg info;
  display::CTipDlg tip;
  FakeLookups lookups;
  int timerStarts = 0;
  std::unique_ptr<CScanNotifyHandler> handler;
};

TEST(DispatcherStatus, ExactWholeTextDecides) {
  struct Case {
    std::string text;
    CustomerStatus status;
  } cases[] = {
      {kNormal, CustomerStatus::Normal},      {kLost, CustomerStatus::Loss},
      {kCardOnlyLost, CustomerStatus::CardLoss}, {kDbLost, CustomerStatus::DBLoss},
      {kExpired, CustomerStatus::NotExist},   {kNotFound, CustomerStatus::NotExist},
      {"请放卡!", CustomerStatus::NotExist},  {"", CustomerStatus::NotExist},
      {"正常 ", CustomerStatus::NotExist},    {" 正常", CustomerStatus::NotExist},
      {"正", CustomerStatus::NotExist},       {"挂失卡    公费医疗", CustomerStatus::NotExist},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusFromText(c.text), c.status) << c.text;
}

// With no verification bit the card's own status decides, and no lookup or
// connection is touched.
TEST_F(DispatcherTest, WithoutVerificationTheCardDecides) {
  struct Case {
    int dbConfirm;
    std::string status;
    bool allowed;
    ColorRef text, back;
  } cases[] = {
      {0, kNormal, true, Rgb(1, 2, 3), Rgb(11, 12, 13)},
      {0, kLost, false, Rgb(21, 22, 23), Rgb(31, 32, 33)},
      {4, kNormal, true, Rgb(1, 2, 3), Rgb(11, 12, 13)},
      {4, kLost, false, Rgb(21, 22, 23), Rgb(31, 32, 33)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbConfirm);
    SCOPED_TRACE(c.status);
    ctx.Settings.DBConfirm = c.dbConfirm;
    ctx.OutputAllowed = 0;
    record.StatusText = c.status;
    beeper.Clear();
    Notify(scan::NotifyResult);
    EXPECT_EQ(Allowed(), c.allowed);
    EXPECT_EQ(info.View().status, c.status);
    EXPECT_EQ(info.View().textColor, c.text);
    EXPECT_EQ(info.View().backColor, c.back);
    EXPECT_EQ(Beeps(), c.allowed ? 0u : 1u);
  }
  EXPECT_TRUE(lookups.calls.empty());
}

TEST_F(DispatcherTest, AbnormalStatusBeepsOnceAtThousandHertz) {
  struct Case {
    std::string status;
    ColorRef text, back;
  } cases[] = {
      {kLost, Rgb(21, 22, 23), Rgb(31, 32, 33)},       {kCardOnlyLost, Rgb(41, 42, 43), Rgb(51, 52, 53)},
      {kDbLost, Rgb(61, 62, 63), Rgb(71, 72, 73)},     {kExpired, Rgb(81, 82, 83), Rgb(91, 92, 93)},
      {"服务数据库不匹配", Rgb(81, 82, 83), Rgb(91, 92, 93)}, {"黑卡", Rgb(81, 82, 83), Rgb(91, 92, 93)},
  };
  ctx.Settings.DBConfirm = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    lookups.web = EndsIn(c.status);
    beeper.Clear();
    Notify(scan::NotifyResult);
    EXPECT_FALSE(Allowed());
    EXPECT_EQ(info.View().textColor, c.text);
    EXPECT_EQ(info.View().backColor, c.back);
    ASSERT_EQ(Beeps(), 1u);
    EXPECT_EQ(beeper.Beeps()[0], std::make_pair(1000, 300));
  }
}

// Which lookup runs for each DBConfirm, and when a connection is tried first.
TEST_F(DispatcherTest, VerificationDispatchesByDbConfirm) {
  struct Case {
    int dbConfirm;
    bool connected;
    std::vector<std::string> calls;
  } cases[] = {
      {1, false, {"web"}},
      {2, false, {"connect", "classic"}},
      {2, true, {"classic"}},
      {3, true, {"web"}},  // connected at start-up, verified by the web service only
      {3, false, {"connect", "web"}},
      {5, false, {"web"}},
      {6, false, {"connect", "current"}},
      {6, true, {"current"}},
      {7, true, {"web"}},
  };
  lookups.classic = lookups.current = lookups.web = EndsIn(kNormal);
  lookups.connectSucceeds = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbConfirm);
    ctx.Settings.DBConfirm = c.dbConfirm;
    lookups.connected = c.connected;
    lookups.calls.clear();
    ctx.OutputAllowed = 0;
    record.StatusText = kNormal;
    Notify(scan::NotifyResult);
    EXPECT_EQ(lookups.calls, c.calls);
    EXPECT_TRUE(Allowed());
  }
}

// The verdict alone: what the window is to show and whether the worker may
// type, with the window and the worker's flag left as they were.
TEST_F(DispatcherTest, VerdictSaysWhatToShowAndLeavesTheWindowAlone) {
  ctx.Settings.DBConfirm = 2;
  ctx.Settings.DisplayHospInfo = 1;
  lookups.connected = true;
  lookups.classic = EndsIn(kLost);
  record.MedicalType = 0;
  const CardVerdict verdict = handler->VerifyCard();
  EXPECT_EQ(verdict.status, CustomerStatus::Loss);
  EXPECT_FALSE(verdict.outputAllowed);
  EXPECT_EQ(verdict.view.status, kLost + "    公费医疗");
  EXPECT_EQ(verdict.view.textColor, Rgb(21, 22, 23));
  EXPECT_EQ(verdict.view.backColor, Rgb(0, 128, 192));
  EXPECT_EQ(verdict.view.name, "张三");
  EXPECT_TRUE(verdict.keepPhotoPath);
  EXPECT_EQ(info.View().status, "");
  EXPECT_FALSE(info.isVisible());
  EXPECT_EQ(Beeps(), 0u);
  EXPECT_FALSE(ctx.ResultShownEvent->IsSet());
}

TEST_F(DispatcherTest, VerifyWithoutAnyLookupBitRefuses) {
  ctx.Settings.DBConfirm = 4;
  ctx.OutputAllowed = 1;
  EXPECT_FALSE(handler->VerifyCustomer());
  EXPECT_FALSE(Allowed());
  EXPECT_TRUE(lookups.calls.empty());
}

// A database that cannot be reached: the card's own status stays and the
// identifier is typed only with InputOnDBFail, and only for a card that says
// it is in order.
TEST_F(DispatcherTest, UnreachableDatabaseFallsBackToInputOnDbFail) {
  struct Case {
    int inputOnDbFail;
    std::string cardStatus;
    bool allowed;
  } cases[] = {
      {1, kNormal, true},
      {0, kNormal, false},
      {1, kLost, false},
      {0, kLost, false},
  };
  ctx.Settings.DBConfirm = 2;
  lookups.classic = Unreachable();
  lookups.connectSucceeds = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputOnDbFail);
    SCOPED_TRACE(c.cardStatus);
    ctx.Settings.InputOnDBFail = c.inputOnDbFail;
    record.StatusText = c.cardStatus;
    record.Department.clear();
    ctx.OutputAllowed = 0;
    lookups.calls.clear();
    Notify(scan::NotifyResult);
    EXPECT_EQ(lookups.calls, (std::vector<std::string>{"connect", "classic"}));
    EXPECT_EQ(Allowed(), c.allowed);
    EXPECT_EQ(info.View().status, c.cardStatus);
    EXPECT_EQ(info.View().dept, kDbNotConnected);
  }
}

// A data-access error on a connection that is still open is no reason to type.
TEST_F(DispatcherTest, LookupErrorWhileConnectedIsNotTyped) {
  ctx.Settings.DBConfirm = 6;
  ctx.Settings.InputOnDBFail = 1;
  lookups.connected = true;
  lookups.current = EndsIn("服务数据库不匹配", false);
  Notify(scan::NotifyResult);
  EXPECT_FALSE(Allowed());
  EXPECT_EQ(info.View().backColor, Rgb(91, 92, 93));
}

// The connection dropped during the lookup: the card said normal, so the
// identifier still goes with InputOnDBFail even though the lookup rewrote the
// status.
TEST_F(DispatcherTest, ConnectionLostDuringLookupUsesTheCardsVerdict) {
  ctx.Settings.DBConfirm = 2;
  ctx.Settings.InputOnDBFail = 1;
  lookups.connected = true;
  lookups.classic = [this] {
    ctx.OutputAllowed = 0;
    record.StatusText = "服务数据库不匹配";
    lookups.connected = false;
    return false;
  };
  Notify(scan::NotifyResult);
  EXPECT_TRUE(Allowed());
  EXPECT_EQ(info.View().status, "服务数据库不匹配");
}

TEST_F(DispatcherTest, ExpiredCustomerIsShownAndNotTyped) {
  ctx.Settings.DBConfirm = 2;
  lookups.connected = true;
  lookups.classic = EndsIn(kExpired);
  Notify(scan::NotifyResult);
  EXPECT_FALSE(Allowed());
  EXPECT_EQ(info.View().status, kExpired);
  EXPECT_EQ(info.View().textColor, Rgb(81, 82, 83));
  EXPECT_EQ(info.View().backColor, Rgb(91, 92, 93));
  EXPECT_EQ(Beeps(), 1u);
}

TEST_F(DispatcherTest, NotFoundLeavesOnlyTheStatusLine) {
  ctx.Settings.DBConfirm = 2;
  ctx.Settings.DisplayPhoto = 1;
  ctx.Settings.IDType = 1;
  lookups.connected = true;
  record.Department = "计算机学院";
  record.Remark = "备注";
  lookups.classic = EndsIn(kNotFound);
  Notify(scan::NotifyResult);
  EXPECT_EQ(info.View().status, kNotFound);
  EXPECT_EQ(info.View().number, "");
  EXPECT_EQ(info.View().name, "");
  EXPECT_EQ(info.View().dept, "");
  EXPECT_EQ(info.View().remark, "");
  EXPECT_EQ(info.View().photoPath, "");
  EXPECT_FALSE(info.View().showPhoto);
  EXPECT_EQ(info.View().backColor, Rgb(91, 92, 93));
  EXPECT_EQ(Beeps(), 1u);
  EXPECT_FALSE(Allowed());
  // The record itself keeps what the worker and the lookup put there.
  EXPECT_EQ(record.Name, "张三");
  EXPECT_EQ(record.OutputId, "20240001");
}

TEST_F(DispatcherTest, MedicalCareLineChangesStatusLineAndBackgroundOnly) {
  struct Case {
    int display;
    int medicalType;
    std::string status;
    ColorRef back;
  } cases[] = {
      {1, 0, kLost + "    公费医疗", Rgb(0, 128, 192)},
      {1, 1, kLost + "    自费医疗", Rgb(255, 0, 0)},
      {1, -1, kLost, Rgb(31, 32, 33)},
      {1, 2, kLost, Rgb(31, 32, 33)},
      {0, 0, kLost, Rgb(31, 32, 33)},
      {0, 1, kLost, Rgb(31, 32, 33)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    SCOPED_TRACE(c.medicalType);
    ctx.Settings.DisplayHospInfo = c.display;
    record.StatusText = kLost;
    record.MedicalType = c.medicalType;
    beeper.Clear();
    Notify(scan::NotifyResult);
    EXPECT_EQ(info.View().status, c.status);
    EXPECT_EQ(info.View().backColor, c.back);
    EXPECT_EQ(info.View().textColor, Rgb(21, 22, 23));  // the Loss text colour, always
    EXPECT_EQ(record.StatusText, kLost);
    EXPECT_EQ(Beeps(), 1u);
  }
}

// The re-derived identifier uses the record as the lookup left it.
TEST_F(DispatcherTest, IdentifierIsReDerivedByIdType) {
  struct Case {
    int idType;
    std::string expected;
  } cases[] = {
      {0, "ID-FROM-DB"}, {1, "OUT-FROM-DB"}, {3, "BAR-FROM-DB"}, {7, "李四"},
      {2, "worker"},     {4, "worker"},      {5, "worker"},      {6, "worker"},
      {9, "worker"},     {-1, "worker"},
  };
  ctx.Settings.DBConfirm = 6;
  lookups.connected = true;
  lookups.current = [this] {
    record.IdCardNo = "ID-FROM-DB";
    record.OutId = "OUT-FROM-DB";
    record.Barcode = "BAR-FROM-DB";
    record.Name = "李四";
    ctx.OutputAllowed = 1;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idType);
    ctx.Settings.IDType = c.idType;
    record.OutputId = "worker";
    Notify(scan::NotifyResult);
    EXPECT_EQ(record.OutputId, c.expected);
    EXPECT_EQ(info.View().number, c.expected);
  }
}

TEST_F(DispatcherTest, SerialNumberIdentifierKeepsTheWorkersFormat) {
  for (int idType : {5, 6}) {
    for (const char* serial : {"-1", "+123456", "0000ABCD"}) {
      ctx.Settings.IDType = idType;
      record.OutputId = serial;
      Notify(scan::NotifyResult);
      EXPECT_EQ(record.OutputId, serial);
      EXPECT_EQ(info.View().number, serial);
    }
  }
}

// The photo path is relative to the current directory; each case runs in a
// folder of its own.
class DispatcherPhotoTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directories("Photos");
    ctx.Settings.DisplayPhoto = 1;
  }
  void TearDown() override {
    fs::current_path(old_);
    DispatcherTest::TearDown();
  }
  test::TempDir dir_;
  fs::path old_;
};

TEST_F(DispatcherPhotoTest, CachedPhotoOrFallback) {
  test::WriteFile("Photos/1001.jpg", "x");
  test::WriteFile("Photos/..jpg", "x");
  test::WriteFile("x.jpg", "x");
  test::WriteFile("Photos/a..b.jpg", "x");
  fs::create_directories("Photos/dir.jpg");
  struct Case {
    std::string outId;
    std::string path;
  } cases[] = {
      {"1001", "Photos/1001.jpg"},
      {"1002", "NoPhoto.jpg"},  // none cached
      {"", "NoPhoto.jpg"},
      {"../x", "NoPhoto.jpg"},
      {"..", "NoPhoto.jpg"},
      {"a..b", "NoPhoto.jpg"},
      {"sub/1001", "NoPhoto.jpg"},
      {"sub\\1001", "NoPhoto.jpg"},
      {"c:1001", "NoPhoto.jpg"},
      {"dir", "NoPhoto.jpg"},  // a folder is no picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outId);
    record.OutId = c.outId;
    display::CustomerView noPhoto = info.View();
    noPhoto.showPhoto = false;
    info.SetView(noPhoto);
    Notify(scan::NotifyResult);
    EXPECT_TRUE(info.View().showPhoto);
    EXPECT_EQ(info.View().photoPath, c.path);
  }
}

TEST_F(DispatcherPhotoTest, WithoutDisplayPhotoThePathStaysAndNoPhotoIsDrawn) {
  test::WriteFile("Photos/1001.jpg", "x");
  ctx.Settings.DisplayPhoto = 0;
  display::CustomerView earlier;
  earlier.showPhoto = true;
  earlier.photoPath = "Photos/earlier.jpg";
  info.SetView(earlier);
  record.OutId = "1001";
  Notify(scan::NotifyResult);
  EXPECT_FALSE(info.View().showPhoto);
  EXPECT_EQ(info.View().photoPath, "Photos/earlier.jpg");
}

// SHOW clear: the window never appears, the handshake runs as usual.
TEST_F(DispatcherTest, ShowSettingGovernsVisibilityButNotTheHandshake) {
  for (int show : {0, 1}) {
    SCOPED_TRACE(show);
    ctx.Settings.SHOW = show;
    info.hide();
    timerStarts = 0;
    ctx.ResultShownEvent->Reset();
    ctx.OutputAllowed = 0;
    Notify(scan::NotifyResult);
    EXPECT_EQ(info.isVisible(), show == 1);
    EXPECT_TRUE(Allowed());
    EXPECT_TRUE(ctx.ResultShownEvent->IsSet());
    EXPECT_EQ(timerStarts, 1);

    info.hide();  // as timer 1 would
    ctx.ResultShownEvent->Reset();
    Notify(scan::NotifyReshow);
    EXPECT_EQ(info.isVisible(), show == 1);
    EXPECT_TRUE(ctx.ResultShownEvent->IsSet());
    EXPECT_EQ(timerStarts, 2);
  }
}

// A reshow keeps the content of the last verification.
TEST_F(DispatcherTest, ReshowDoesNotVerifyAgain) {
  ctx.Settings.DBConfirm = 2;
  lookups.connected = true;
  lookups.classic = EndsIn(kLost);
  Notify(scan::NotifyResult);
  lookups.calls.clear();
  beeper.Clear();
  Notify(scan::NotifyReshow);
  EXPECT_TRUE(lookups.calls.empty());
  EXPECT_EQ(Beeps(), 0u);
  EXPECT_EQ(info.View().status, kLost);
}

// A reshow for a card that never had a result of its own (the worker has
// taken up another card since) shows nobody: the window goes blank rather
// than show the previous customer over another card.
TEST_F(DispatcherTest, ReshowShowsOnlyTheCustomerOfThisCardsOwnResult) {
  ctx.Settings.DisplayPhoto = 1;
  Notify(scan::NotifyResult);
  ASSERT_TRUE(info.isVisible());
  ASSERT_EQ(info.View().name, "张三");
  Notify(scan::NotifyReshow);
  EXPECT_TRUE(info.isVisible());  // the same card: shown again

  ctx.CardSeq.fetch_add(1);  // the worker took up a card it did not send
  ctx.ResultShownEvent->Reset();
  Notify(scan::NotifyReshow);
  EXPECT_FALSE(info.isVisible());
  EXPECT_TRUE(ctx.ResultShownEvent->IsSet());  // the handshake still completes
  Notify(scan::NotifyReshow);
  EXPECT_FALSE(info.isVisible());

  // The next result of its own shows it again.
  Notify(scan::NotifyResult);
  EXPECT_TRUE(info.isVisible());
}

// Before any result there is nobody to show again.
TEST_F(DispatcherTest, ReshowBeforeAnyResultShowsNothing) {
  Notify(scan::NotifyReshow);
  EXPECT_FALSE(info.isVisible());
}

TEST_F(DispatcherTest, CommonTailRunsForTheHandshakeKindsOnly) {
  struct Case {
    int kind;
    bool tail;
  } cases[] = {
      {0, true}, {1, true}, {2, false}, {3, true}, {4, false}, {5, true},
      {6, true}, {7, false}, {8, true}, {500, true}, {-1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ctx.ResultShownEvent->Reset();
    timerStarts = 0;
    EXPECT_EQ(Notify(c.kind, "x"), 0);
    EXPECT_EQ(ctx.ResultShownEvent->IsSet(), c.tail);
    EXPECT_EQ(timerStarts, c.tail ? 1 : 0);
  }
}

TEST_F(DispatcherTest, HoldAndReleaseDriveTheHoldEvent) {
  Notify(scan::NotifyHold);
  EXPECT_TRUE(ctx.ScanHoldEvent->IsSet());
  Notify(scan::NotifyHold);
  EXPECT_TRUE(ctx.ScanHoldEvent->IsSet());
  Notify(scan::NotifyRelease);
  EXPECT_FALSE(ctx.ScanHoldEvent->IsSet());
}

// Before the worker's first start its events do not exist yet.
TEST_F(DispatcherTest, HoldAndReleaseBeforeTheWorkerStarted) {
  ctx.ScanHoldEvent.reset();
  ctx.ResultShownEvent.reset();
  for (int kind : {scan::NotifyHold, scan::NotifyRelease, scan::NotifyReshow, scan::NotifyResult}) {
    timerStarts = 0;
    EXPECT_EQ(Notify(kind), 0);
    EXPECT_EQ(timerStarts, 1);
  }
}

TEST_F(DispatcherTest, TipShowsTheTextItCarries) {
  record.StatusText = "something else by now";
  Notify(scan::NotifyTip, "读卡失败");
  EXPECT_EQ(tip.LabelText(), "读卡失败");
  EXPECT_TRUE(tip.isVisible());
  EXPECT_TRUE(tip.TimerActive());
  EXPECT_FALSE(ctx.ResultShownEvent->IsSet());
  EXPECT_EQ(Beeps(), 0u);
}

TEST_F(DispatcherTest, BarcodeStaleShowsItsTip) {
  Notify(scan::NotifyBarcodeStale);
  EXPECT_EQ(tip.LabelText(), "请到一卡通中心更新条码 !");
  EXPECT_TRUE(tip.isVisible());
  EXPECT_TRUE(tip.TimerActive());
  EXPECT_FALSE(ctx.ResultShownEvent->IsSet());
}

TEST_F(DispatcherTest, IdleReconnectsOnTheSixthAndLaterNotifications) {
  tip.ShowText("Varnok", 3000);
  for (int i = 1; i <= 5; ++i) Notify(scan::NotifyIdle);
  EXPECT_FALSE(tip.isVisible());
  EXPECT_TRUE(lookups.calls.empty());
  EXPECT_EQ(lookups.idle, 5);
  Notify(scan::NotifyIdle);
  EXPECT_EQ(lookups.calls, std::vector<std::string>{"connect"});
  // The attempt restarted the count: five more before the next one.
  lookups.calls.clear();
  for (int i = 1; i <= 5; ++i) Notify(scan::NotifyIdle);
  EXPECT_TRUE(lookups.calls.empty());
  Notify(scan::NotifyIdle);
  EXPECT_EQ(lookups.calls, std::vector<std::string>{"connect"});
  EXPECT_FALSE(ctx.ResultShownEvent->IsSet());
  EXPECT_EQ(timerStarts, 0);
}

TEST_F(DispatcherTest, IdleKeepsToTheScheduleOfTheBackgroundLogIns) {
  // A refused log-in backs off: the idle notifications do not try it
  // sooner.
  lookups.declinesBeforeLookup = true;
  for (int i = 1; i <= 7; ++i) Notify(scan::NotifyIdle);
  EXPECT_EQ(lookups.calls, (std::vector<std::string>{"declined", "declined"}));
}

TEST_F(DispatcherTest, IdleLeavesAnOpenConnectionAlone) {
  lookups.connected = true;
  ctx.Settings.DBConfirm = 0;
  for (int i = 0; i < 10; ++i) Notify(scan::NotifyIdle);
  EXPECT_TRUE(lookups.calls.empty());
  EXPECT_EQ(lookups.idle, 10);
}

TEST_F(DispatcherTest, IdleDoesNothingWhileConnecting) {
  lookups.connecting = true;
  lookups.idle = 7;
  tip.ShowText("Varnok---正在连接数据库...", 3000);
  Notify(scan::NotifyIdle);
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(lookups.idle, 7);
  EXPECT_TRUE(lookups.calls.empty());
}

TEST_F(DispatcherTest, EveryNotificationPlacesBothWindows) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct Case {
    int left, up, kind;
  } cases[] = {{0, 0, 0}, {50, 0, 1}, {100, 100, 2}, {30, 70, 4}, {10, 20, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ctx.Settings.LEFT = c.left;
    ctx.Settings.UP = c.up;
    tip.move(3, 3);
    Notify(c.kind);
    // The rule's place, kept on the screen (100/100 would be wholly off it).
    EXPECT_EQ(info.pos(), display::InsideScreen(screen, QRect(display::CInfoDlg::PlacementFor(screen, info.size(),
                                                                                               c.left, c.up),
                                                              info.size()))
                              .topLeft());
    EXPECT_EQ(tip.pos(), QPoint(screen.right() + 1 - tip.width(), screen.bottom() + 1 - display::kTipAboveBottom));
  }
}

// The colours reach the screen: background pixels of the painted window.
TEST_F(DispatcherTest, PaintedBackgroundFollowsTheStatus) {
  struct Case {
    std::string status;
    int medicalType;
    QColor back;
  } cases[] = {
      {kNormal, -1, QColor(11, 12, 13)},
      {kLost, -1, QColor(31, 32, 33)},
      {kLost, 0, QColor(0, 128, 192)},
      {kDbLost, 1, QColor(255, 0, 0)},
  };
  ctx.Settings.DisplayHospInfo = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    record.StatusText = c.status;
    record.MedicalType = c.medicalType;
    Notify(scan::NotifyResult);
    const QImage image = info.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 5), c.back);
    EXPECT_EQ(image.pixelColor(150, 130), c.back);
  }
}

}  // namespace
}  // namespace varnok::verify
