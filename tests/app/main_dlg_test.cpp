// The main window on the offscreen platform: start-up states of the menu,
// the commands, the tray, the hold and release messages, the handshake with
// the worker thread, and Exit.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/about_dlg.h"
#include "app/login_flow.h"
#include "app/main_dlg.h"
#include "app/message_box.h"
#include "app/settings_flow.h"
#include "config/settings.h"
#include "login/login_dlg.h"
#include "platform/beeper.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/qt/window_messages.h"
#include "support/recording_key_injector.h"
#include "res/strings.h"
#include "scan/customer_record.h"
#include "scan/identifier_output.h"
#include "settings/settings_dlg.h"
#include "support/manual_retry_timer.h"
#include "support/pg_server.h"
#include "support/pump.h"
#include "support/recording_beeper.h"
#include "support/recording_boxes.h"
#include "support/temp_dir.h"
#include "varnok_version.h"

namespace {

using namespace varnok;
using app::CMainDlg;
using test::PumpUntil;
namespace r = varnok::res;

// A reader with no card on it.
class EmptyReader : public platform::CardReader {
 public:
  int SetFirstRwd(int) override { return 0; }
  int SetCompCardType(int) override { return 0; }
  int SetSysWorkMode(int, const ReaderSetup*) override { return 0; }
  int Open() override { return 0; }
  int Close() override { return 0; }
  int FindCard(uint32_t*) override {
    ++finds;
    return 0;
  }
  int ReadAllCustomerInfo(CardInfo*) override { return 1; }
  int Beep(int) override { return 0; }
  int ReadEPinfo(int, int32_t*, int32_t*, int32_t*, int) override { return 1; }
  int GetSamTermId(unsigned char*) override { return 1; }
  int WriteAccountInfo(int, const char*, const char*, uint32_t*, uint32_t*, int) override { return 1; }
  int WriteSubsidyInfo(int, const char*, const char*, uint32_t*, uint32_t*, int) override { return 1; }
  std::atomic<int> finds{0};
};

// A reader with one card that stays on it.
class OneCardReader : public EmptyReader {
 public:
  explicit OneCardReader(int status) : status_(status) {}
  int FindCard(uint32_t* serial) override {
    *serial = 0x1234;
    return 1;
  }
  int ReadAllCustomerInfo(CardInfo* info) override {
    ++reads;
    info->CardKind = 0;
    info->CustomerId = 1001;
    info->CardNo = 5001;
    info->CardStatus = status_;
    info->MedicalType = -1;
    std::strcpy(info->Name, "Zhang");
    std::strcpy(info->OutId, "20230001");
    return 0;
  }
  std::atomic<int> reads{0};

 private:
  int status_;
};

// The digits typed by the key steps of `seq`.
std::string Digits(const platform::KeySequence& seq) {
  std::string out;
  for (const auto& k : seq)
    if (k.kind == platform::KeyStep::Kind::Key &&
        (k.flags == platform::KeyDown || k.flags == platform::KeyDownExtended) &&
        k.vk >= '0' && k.vk <= '9')
      out += static_cast<char>(k.vk);
  return out;
}

// A tray that is there or not, and remembers what it was given.
class FakeTray : public app::TrayIcon {
 public:
  explicit FakeTray(bool available) : available(available) {}
  bool Add(const QIcon& icon, const QString& t) override {
    ++adds;
    if (!available || present) return false;
    present = true;
    tip = t;
    iconSet = !icon.isNull();
    return true;
  }
  bool Delete() override {
    if (!present) return false;
    present = false;
    return true;
  }
  bool ModifyTip(const QString& t) override {
    if (!present) return false;
    tip = t;
    return true;
  }
  bool Present() const override { return present; }
  void WatchForTray() override { ++watches; }
  void RightButtonUp(QPoint p) { emit rightButtonUp(p); }
  // The desktop's panel starts: a tray is there from now on.
  void Appear() {
    available = true;
    emit trayAppeared();
  }

  bool available;
  bool present = false;
  bool iconSet = false;
  int adds = 0;
  int watches = 0;
  QString tip;
};

// The first line of a tray tooltip: "Varnok", or how the last switch user
// went; the lines below it say who is logged in and how the reader is.
std::string Headline(const QString& tip) { return tip.section(QLatin1Char('\n'), 0, 0).toStdString(); }

// Doubles of the window's dialogs that answer as soon as they are opened.
std::function<void(CMainDlg::SettingsDone)> Settings(std::function<bool()> answer) {
  return [answer](CMainDlg::SettingsDone done) { done(answer()); };
}
std::function<void(CMainDlg::LoginDone)> Login(std::function<app::LoginOutcome(app::OperatorLogin&)> answer) {
  return [answer](CMainDlg::LoginDone done) {
    app::OperatorLogin login;
    const app::LoginOutcome outcome = answer(login);
    done(outcome, login);
  };
}
std::function<void(std::function<void(bool)>)> Ensure(std::function<bool()> answer) {
  return [answer](std::function<void(bool)> done) { done(answer()); };
}

// Initialises the window; its doubles answer at once, so the start-up is
// over when OnInitDialog returns: whether the window is up.
bool Init(CMainDlg& dlg) {
  std::optional<bool> up;
  dlg.OnInitDialog([&](bool u) { up = u; });
  EXPECT_TRUE(up.has_value()) << "the start-up is still waiting";
  return up.value_or(false);
}

using Beeps = std::vector<std::pair<int, int>>;
const std::pair<int, int> kSwitchBeep{800, 350};
constexpr int kTimer1Margin = app::kTimer1Ms + 1500;

class MainDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VARNOK_SYSTEM_DIR", sys_.str().c_str(), 1);
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(cwd_.path());
    Set("SysMode", app::kKeyHookLibraryKey, "-");
    Set("SysMode", app::kWebServiceLibraryKey, "-");
  }
  void TearDown() override {
    dlg_.reset();
    std::filesystem::current_path(oldCwd_);
  }

  void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(IniFile(), section, key, value));
  }
  std::string Get(const char* section, const char* key) {
    return platform::GetProfileString(IniFile(), section, key);
  }
  std::string IniFile() const { return (sys_ / config::kIniFileName).string(); }

  // Constructs and initialises the window; the tray is there when asked.
  CMainDlg& Start(bool trayAvailable = false, bool expectInit = true, platform::CardReader* reader = nullptr) {
    auto tray = std::make_unique<FakeTray>(trayAvailable);
    tray_ = tray.get();
    dlg_ = std::make_unique<CMainDlg>(reader ? *reader : reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
    // With LOGIN on, the start-up login lets the operator in; later logins
    // (switch user) have no dialog unless a test gives one.
    dlg_->runLoginDialog = Login([](app::OperatorLogin&) { return app::LoginOutcome::Succeeded; });
    EXPECT_EQ(Init(*dlg_), expectInit);
    dlg_->runLoginDialog = nullptr;
    if (expectInit) dlg_->ShowAfterInit();
    QCoreApplication::processEvents();
    return *dlg_;
  }

  size_t CountBeeps(std::pair<int, int> b) const {
    size_t n = 0;
    for (const auto& x : beeper_.Beeps()) n += x == b;
    return n;
  }

  test::TempDir sys_, cwd_;
  std::filesystem::path oldCwd_;
  platform::RecordingBeeper beeper_;
  platform::RecordingBoxes boxes_;
  // The identity database's background log-ins (QTimers when empty).
  verify::RetryTimerFactory retryTimers_;
  EmptyReader reader_;
  platform::RecordingKeyInjector keys_;
  FakeTray* tray_ = nullptr;
  std::unique_ptr<platform::CardReader> card_;  // outlives the window's worker
  std::unique_ptr<CMainDlg> dlg_;
};

// ----------------------------------------------------------------- start-up

TEST_F(MainDlgTest, MenuHasItsItemsTextsAndOrder) {
  CMainDlg& dlg = Start();
  const std::vector<std::pair<int, const char*>> items = {
      {r::kIdOutput, "输出信息"},     {r::kIdHide, "隐藏界面"},     {r::kIdDeduction, "自动扣款"},
      {0, nullptr},                   {r::kIdSwitchUser, "切换用户"}, {r::kIdSettings, "设置选项"},
      {r::kIdConnectDb, "连接身份库"}, {0, nullptr},                 {r::kIdAbout, "关于"},
      {r::kIdExit, "退出"}};
  const auto actions = dlg.PopupMenu()->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].second) {
      EXPECT_TRUE(actions[i]->isSeparator()) << i;
      continue;
    }
    EXPECT_EQ(actions[i], dlg.MenuAction(items[i].first));
    EXPECT_EQ(actions[i]->text().toStdString(), items[i].second);
  }
  for (int id : {r::kIdOutput, r::kIdHide, r::kIdDeduction}) EXPECT_TRUE(dlg.MenuAction(id)->isCheckable()) << id;
}

struct StartCase {
  const char* name;
  std::map<std::string, std::string> autoinput;
  bool output;           // r::kIdOutput checked, PauseEvent reset
  bool deductionOn;      // r::kIdDeduction checked
  bool deductionEnabled;
  bool switchUserEnabled;
  size_t switchBeeps;  // worker start, output, deduction
  bool connectDbEnabled = false;  // r::kIdConnectDb: with database verification only
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class MainDlgStartTest : public MainDlgTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(MainDlgStartTest, MenuStatesAfterStartUp) {
  const StartCase& c = GetParam();
  for (const auto& [k, v] : c.autoinput) Set("AUTOINPUT", k.c_str(), v);
  CMainDlg& dlg = Start();
  EXPECT_EQ(dlg.MenuChecked(r::kIdOutput), c.output);
  EXPECT_EQ(dlg.MenuAction(r::kIdOutput)->isChecked(), c.output);
  ASSERT_TRUE(dlg.Context().PauseEvent);
  EXPECT_EQ(dlg.Context().PauseEvent->IsSet(), !c.output);
  EXPECT_EQ(dlg.MenuChecked(r::kIdDeduction), c.deductionOn);
  EXPECT_EQ(dlg.MenuAction(r::kIdDeduction)->isChecked(), c.deductionOn);
  EXPECT_EQ(dlg.MenuEnabled(r::kIdDeduction), c.deductionEnabled);
  EXPECT_EQ(dlg.MenuEnabled(r::kIdSwitchUser), c.switchUserEnabled);
  EXPECT_EQ(dlg.MenuEnabled(r::kIdConnectDb), c.connectDbEnabled);
  EXPECT_FALSE(dlg.DeductionActiveEvent().IsSet());
  for (int id : {r::kIdOutput, r::kIdHide, r::kIdSettings, r::kIdAbout, r::kIdExit})
    EXPECT_TRUE(dlg.MenuEnabled(id)) << id;
  EXPECT_FALSE(dlg.MenuChecked(r::kIdHide));
  EXPECT_TRUE(dlg.WorkerRunning());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(CountBeeps(kSwitchBeep), c.switchBeeps);
  EXPECT_EQ(beeper_.Beeps().size(), c.switchBeeps);
  EXPECT_EQ(dlg.OperatorCardNo(), -1);
  // Folders of the run log and the photo cache, and the record's first state.
  EXPECT_TRUE(std::filesystem::is_directory(cwd_ / "Log"));
  EXPECT_TRUE(std::filesystem::is_directory(cwd_ / "Photos"));
  EXPECT_EQ(dlg.Record().StatusText, "请放卡!");
  EXPECT_EQ(dlg.Record().CustomerId, "0");
  EXPECT_EQ(dlg.Record().DeductionActiveEvent, &dlg.DeductionActiveEvent());
  EXPECT_TRUE(boxes_.Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MainDlgStartTest,
    ::testing::Values(
        StartCase{"Defaults", {}, false, false, false, false, 3},
        StartCase{"LoginOn", {{"LOGIN", "true"}}, false, false, false, true, 3},
        StartCase{"LoginWrongCase", {{"LOGIN", "TRUE"}}, false, false, false, false, 3},
        StartCase{"AutoStartInputOn", {{"AutoStartInput", "1"}}, true, false, false, false, 3},
        StartCase{"AutoStartInputZero", {{"AutoStartInput", "0"}}, false, false, false, false, 3},
        // Hook mode without the library: switching on fails silently.
        StartCase{"HookModeAutoHook", {{"USEHOOK", "true"}, {"AutoHook", "1"}}, false, false, true, false, 2},
        StartCase{"HookModeNoAutoHook", {{"USEHOOK", "true"}}, false, false, true, false, 3},
        StartCase{"AutoHookWithoutHookMode", {{"AutoHook", "1"}}, false, false, false, false, 3},
        StartCase{"DatabaseVerification", {{"DBConfirm", "2"}}, false, false, false, false, 3, true},
        StartCase{"DatabaseCurrentSchema", {{"DBConfirm", "7"}}, false, false, false, false, 3, true},
        StartCase{"WebServiceOnly", {{"DBConfirm", "5"}}, false, false, false, false, 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainDlgTest, WindowIsASmallFloatingPictureThatNeverTakesTheFocus) {
  CMainDlg& dlg = Start();
  EXPECT_EQ(dlg.size(), QSize(app::kMainWindowSize, app::kMainWindowSize));
  const Qt::WindowFlags f = dlg.windowFlags();
  EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f & Qt::FramelessWindowHint);
  EXPECT_TRUE(f & Qt::WindowDoesNotAcceptFocus);
  EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(dlg.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_DOUBLE_EQ(dlg.windowOpacity(), 0.6);
  EXPECT_FALSE(dlg.windowIcon().isNull());
  // The picture is drawn: its centre pixel is the picture's, not the background.
  const QImage shot = dlg.grab().toImage();
  const QImage picture(QString::fromLatin1(r::kBitmap110));
  ASSERT_EQ(picture.size(), QSize(48, 48));
  EXPECT_EQ(shot.pixelColor(25, 25), picture.pixelColor(24, 24));
  EXPECT_EQ(shot.pixelColor(1, 1), picture.pixelColor(0, 0));
}

TEST_F(MainDlgTest, StartsHiddenInTheTrayWhenThereIsOne) {
  Set("AUTOINPUT", "MinMain", "TRUE");
  CMainDlg& dlg = Start(/*trayAvailable=*/true);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(tray_->present);
  EXPECT_TRUE(tray_->iconSet);
  EXPECT_EQ(Headline(tray_->tip), "Varnok");
  EXPECT_TRUE(dlg.MenuChecked(r::kIdHide));
  EXPECT_TRUE(dlg.IsHiddenInTray());
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "TRUE");
  EXPECT_FALSE(tray_->present);
}

TEST_F(MainDlgTest, WithoutATrayItStartsShownInsteadOfHidden) {
  Set("AUTOINPUT", "MinMain", "TRUE");
  CMainDlg& dlg = Start(/*trayAvailable=*/false);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(tray_->present);
  EXPECT_FALSE(dlg.MenuChecked(r::kIdHide));
  EXPECT_FALSE(dlg.IsHiddenInTray());
  EXPECT_EQ(tray_->watches, 1);  // a tray that appears later is noticed
  // Exit keeps the operator's choice, which only the missing tray overrode.
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "TRUE");
}

// The panel starts after us: the icon goes into the tray and the window
// hides, as it would have at start.
TEST_F(MainDlgTest, ATrayThatAppearsLaterTakesTheIcon) {
  Set("AUTOINPUT", "MinMain", "TRUE");
  CMainDlg& dlg = Start(/*trayAvailable=*/false);
  ASSERT_TRUE(dlg.isVisible());
  tray_->Appear();
  EXPECT_TRUE(tray_->present);
  EXPECT_EQ(Headline(tray_->tip), "Varnok");
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(dlg.MenuChecked(r::kIdHide));
  EXPECT_TRUE(dlg.IsHiddenInTray());
  tray_->Appear();  // said again: nothing more happens
  EXPECT_EQ(tray_->adds, 2);
  // Shown again by the operator: that is the choice Exit writes.
  dlg.OnCommand(r::kIdHide);
  EXPECT_TRUE(dlg.isVisible());
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "");
}

// Without MinMain a tray that appears does nothing to the window.
TEST_F(MainDlgTest, ATrayThatAppearsLeavesAShownStartAlone) {
  CMainDlg& dlg = Start(/*trayAvailable=*/false);
  tray_->Appear();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(tray_->present);
  EXPECT_EQ(tray_->watches, 0);
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "");
}

TEST_F(MainDlgTest, MinMainOtherThanTRUEStartsShown) {
  Set("AUTOINPUT", "MinMain", "true");
  CMainDlg& dlg = Start(true);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(tray_->adds, 0);
}

TEST_F(MainDlgTest, CancelledStartUpLoginEndsThroughExitBeforeTheWorker) {
  Set("AUTOINPUT", "LOGIN", "true");
  Set("AUTOINPUT", "MinMain", "TRUE");
  auto tray = std::make_unique<FakeTray>(true);
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
  bool endedSignal = false;
  QObject::connect(dlg_.get(), &CMainDlg::ended, [&](int result) { endedSignal = result == 2; });
  dlg_->runLoginDialog = Login([](app::OperatorLogin&) { return app::LoginOutcome::Cancelled; });
  EXPECT_FALSE(Init(*dlg_));
  EXPECT_TRUE(endedSignal);
  EXPECT_TRUE(dlg_->Ended());
  EXPECT_FALSE(dlg_->WorkerRunning());
  EXPECT_FALSE(dlg_->Context().PauseEvent);  // the worker never started
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "TRUE");
}

TEST_F(MainDlgTest, RequiredLoginWithoutALoginDialogEndsThroughExit) {
  Set("AUTOINPUT", "LOGIN", "true");
  auto tray = std::make_unique<FakeTray>(false);
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
  EXPECT_FALSE(Init(*dlg_));
  EXPECT_TRUE(dlg_->Ended());
  EXPECT_FALSE(dlg_->WorkerRunning());
  EXPECT_FALSE(dlg_->Context().PauseEvent);
}

TEST_F(MainDlgTest, SuccessfulStartUpLoginKeepsTheOperatorAndReloads) {
  Set("AUTOINPUT", "LOGIN", "true");
  auto tray = std::make_unique<FakeTray>(false);
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
  dlg_->runLoginDialog = Login([this](app::OperatorLogin& login) {
    login.cardNo = 4711;
    Set("AUTOINPUT", "AutoStartInput", "1");  // read again after the login
    return app::LoginOutcome::Succeeded;
  });
  ASSERT_TRUE(Init(*dlg_));
  EXPECT_EQ(dlg_->OperatorCardNo(), 4711);
  EXPECT_TRUE(dlg_->MenuChecked(r::kIdOutput));
  EXPECT_TRUE(dlg_->WorkerRunning());
}

TEST_F(MainDlgTest, FailedLibraryLoadsShowTheirBoxesAndTheProgramGoesOn) {
  Set("SysMode", app::kKeyHookLibraryKey, (sys_ / "nowhere" / "libKeyHook.so").string());
  Set("SysMode", app::kWebServiceLibraryKey, (sys_ / "nowhere" / "libWebService.so").string());
  Set("AUTOINPUT", "USEHOOK", "true");
  Set("AUTOINPUT", "AutoHook", "1");
  CMainDlg& dlg = Start();
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"装载读卡动态库KeyHook.dll失败！", "装载读卡动态库WebService.dll失败！"}));
  EXPECT_FALSE(dlg.KeyHookLib().Present());
  EXPECT_FALSE(dlg.WebServiceLib().Present());
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_TRUE(dlg.WorkerRunning());
  dlg.OnCommand(r::kIdExit);
  EXPECT_TRUE(dlg.Ended());
}

// The start-up goes on only once the boxes of the libraries that did not
// load are closed: no worker behind them, and no login in front of them.
TEST_F(MainDlgTest, TheStartUpWaitsForTheLibraryBoxesToBeClosed) {
  Set("SysMode", app::kKeyHookLibraryKey, (sys_ / "nowhere" / "libKeyHook.so").string());
  Set("AUTOINPUT", "LOGIN", "true");
  boxes_.HoldOpen(true);
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::make_unique<FakeTray>(false), retryTimers_);
  int logins = 0;
  dlg_->runLoginDialog = Login([&](app::OperatorLogin&) {
    ++logins;
    return app::LoginOutcome::Succeeded;
  });
  std::optional<bool> up;
  dlg_->OnInitDialog([&](bool u) { up = u; });
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"装载读卡动态库KeyHook.dll失败！"});
  EXPECT_EQ(logins, 0);
  EXPECT_FALSE(dlg_->WorkerRunning());
  EXPECT_FALSE(up.has_value());
  ASSERT_TRUE(boxes_.CloseOldest());
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(up, std::optional<bool>(true));
  EXPECT_TRUE(dlg_->WorkerRunning());
}

// --------------------------------------------------------- hook library

struct FakeHook {
  FakeHook() : handle(dlopen(FAKE_KEY_HOOK_PATH, RTLD_NOW)) {}
  ~FakeHook() {
    if (handle) dlclose(handle);
  }
  std::vector<int> Calls() const {
    std::vector<int> out(6);
    reinterpret_cast<void (*)(int*)>(dlsym(handle, "FakeHookCalls"))(out.data());
    return out;  // start, setTarget, stop, pause, continue, last count
  }
  void SetStartResult(int r) const { reinterpret_cast<void (*)(int)>(dlsym(handle, "FakeHookSetStartResult"))(r); }
  uintptr_t LastStartWindow() const {
    return reinterpret_cast<uintptr_t (*)()>(dlsym(handle, "FakeHookLastStartWindow"))();
  }
  void* handle;
};

TEST_F(MainDlgTest, HookModeSwitchesDeductionOnAndOffThroughTheLibrary) {
  FakeHook hook;  // the same library the window loads, to read its counts
  ASSERT_NE(hook.handle, nullptr);
  Set("SysMode", app::kKeyHookLibraryKey, FAKE_KEY_HOOK_PATH);
  Set("AUTOINPUT", "USEHOOK", "true");
  Set("AUTOINPUT", "AutoHook", "1");
  CMainDlg& dlg = Start();
  EXPECT_TRUE(boxes_.Shown().empty());
  ASSERT_TRUE(dlg.KeyHookLib().Present());
  auto calls = hook.Calls();
  EXPECT_EQ(calls[1], 1);  // the table was handed over while loading
  EXPECT_EQ(calls[5], 5);
  EXPECT_EQ(calls[0], 1);
  // Started with the deduction dialog's amount edit as the target.
  ASSERT_NE(dlg.Deduction(), nullptr);
  EXPECT_EQ(hook.LastStartWindow(), dlg.Deduction()->Dialog().AmountHandle());
  EXPECT_NE(hook.LastStartWindow(), 0u);
  EXPECT_EQ(calls[4], 1);
  EXPECT_TRUE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_TRUE(dlg.DeductionActiveEvent().IsSet());
  EXPECT_EQ(CountBeeps(kSwitchBeep), 3u);

  dlg.OnCommand(r::kIdDeduction);  // off
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_FALSE(dlg.DeductionActiveEvent().IsSet());
  EXPECT_EQ(hook.Calls()[3], 1);

  hook.SetStartResult(0);
  beeper_.Clear();
  dlg.OnCommand(r::kIdDeduction);  // a failed start: no beep, stays off
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_TRUE(beeper_.Beeps().empty());
  EXPECT_EQ(hook.Calls()[0], 2);

  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(hook.Calls()[2], 1);  // StopHook at exit in hook mode
}

TEST_F(MainDlgTest, LoadedLibraryPostsTheHoldAndReleaseCodesIntoTheProgram) {
  FakeHook hook;
  ASSERT_NE(hook.handle, nullptr);
  Set("SysMode", app::kKeyHookLibraryKey, FAKE_KEY_HOOK_PATH);
  CMainDlg& dlg = Start();
  ASSERT_TRUE(dlg.KeyHookLib().Present());
  auto post = reinterpret_cast<int (*)(uintptr_t, int, intptr_t)>(dlsym(hook.handle, "FakeHookPost"));
  ASSERT_NE(post, nullptr);
  auto& hold = *dlg.Context().ScanHoldEvent;
  const auto h = dlg.Handle();
  std::thread([&] { EXPECT_EQ(post(h, 50501, 0), 1); }).join();
  EXPECT_TRUE(PumpUntil([&] { return hold.IsSet(); }));
  std::thread([&] { EXPECT_EQ(post(h, 50502, 0), 1); }).join();
  EXPECT_TRUE(PumpUntil([&] { return !hold.IsSet(); }));
  EXPECT_EQ(post(h + 1, 50501, 0), 0);  // no such window
}

// After the settings dialog's OK the deduction switch follows the new hook
// mode: off (and the hook stopped) when it was switched off, on again when on.
TEST_F(MainDlgTest, SettingsReapplyTheDeductionSwitch) {
  FakeHook hook;
  ASSERT_NE(hook.handle, nullptr);
  hook.SetStartResult(1);
  Set("SysMode", app::kKeyHookLibraryKey, FAKE_KEY_HOOK_PATH);
  Set("AUTOINPUT", "USEHOOK", "true");
  Set("AUTOINPUT", "AutoHook", "1");
  CMainDlg& dlg = Start();
  ASSERT_TRUE(dlg.MenuChecked(r::kIdDeduction));
  const auto before = hook.Calls();

  dlg.runSettingsDialog = Settings([this] {
    Set("AUTOINPUT", "USEHOOK", "");
    return true;
  });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_FALSE(dlg.MenuEnabled(r::kIdDeduction));
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_FALSE(dlg.DeductionActiveEvent().IsSet());
  EXPECT_EQ(hook.Calls()[3], before[3] + 1);  // paused
  EXPECT_EQ(hook.Calls()[2], before[2] + 1);  // and stopped

  dlg.runSettingsDialog = Settings([this] {
    Set("AUTOINPUT", "USEHOOK", "true");
    return true;
  });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_TRUE(dlg.MenuEnabled(r::kIdDeduction));
  EXPECT_TRUE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_TRUE(dlg.DeductionActiveEvent().IsSet());
  EXPECT_EQ(hook.Calls()[0], before[0] + 1);  // started again
}

TEST_F(MainDlgTest, GreyedUncheckedDeductionItemDoesNothing) {
  CMainDlg& dlg = Start();
  ASSERT_FALSE(dlg.MenuEnabled(r::kIdDeduction));
  ASSERT_FALSE(dlg.MenuChecked(r::kIdDeduction));
  beeper_.Clear();
  dlg.OnCommand(r::kIdDeduction);
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_TRUE(beeper_.Beeps().empty());
}

// With the library there but hook mode off: start-up takes the switching-off
// branch once (the item is checked in the resource), and the greyed item
// then never starts the hook; Exit does not stop a hook that was never on.
TEST_F(MainDlgTest, WithoutHookModeTheLoadedLibraryIsNeverStarted) {
  FakeHook hook;
  ASSERT_NE(hook.handle, nullptr);
  hook.SetStartResult(1);
  const auto before = hook.Calls();
  Set("SysMode", app::kKeyHookLibraryKey, FAKE_KEY_HOOK_PATH);
  CMainDlg& dlg = Start();
  ASSERT_TRUE(dlg.KeyHookLib().Present());
  auto calls = hook.Calls();
  EXPECT_EQ(calls[0], before[0]);      // no start
  EXPECT_EQ(calls[1], before[1]);      // no table without hook mode
  EXPECT_EQ(calls[3], before[3] + 1);  // the one switching-off at start
  EXPECT_FALSE(dlg.MenuEnabled(r::kIdDeduction));
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));

  beeper_.Clear();
  dlg.OnCommand(r::kIdDeduction);
  EXPECT_EQ(hook.Calls()[0], before[0]);
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));
  EXPECT_FALSE(dlg.DeductionActiveEvent().IsSet());
  EXPECT_TRUE(beeper_.Beeps().empty());

  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(hook.Calls()[2], before[2]);
}

// ----------------------------------------------------------------- commands

TEST_F(MainDlgTest, OutputCommandTogglesPauseAndBeeps) {
  CMainDlg& dlg = Start();
  auto& pause = *dlg.Context().PauseEvent;
  ASSERT_TRUE(pause.IsSet());
  beeper_.Clear();
  const auto t0 = std::chrono::steady_clock::now();
  dlg.OnCommand(r::kIdOutput);  // on: confirmed by a wait that must time out
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_FALSE(pause.IsSet());
  EXPECT_TRUE(dlg.MenuChecked(r::kIdOutput));
  EXPECT_TRUE(dlg.MenuAction(r::kIdOutput)->isChecked());
  EXPECT_EQ(beeper_.Beeps(), (Beeps{kSwitchBeep}));
  // The worker polls the reader now.
  const int before = reader_.finds;
  EXPECT_TRUE(PumpUntil([&] { return reader_.finds > before; }, 10000));

  dlg.OnCommand(r::kIdOutput);  // off
  EXPECT_TRUE(pause.IsSet());
  EXPECT_FALSE(dlg.MenuChecked(r::kIdOutput));
  EXPECT_EQ(beeper_.Beeps(), (Beeps{kSwitchBeep, kSwitchBeep}));
}

TEST_F(MainDlgTest, TriggeringTheMenuActionRunsTheCommandOnce) {
  CMainDlg& dlg = Start();
  QAction* output = dlg.MenuAction(r::kIdOutput);
  output->trigger();
  EXPECT_TRUE(dlg.MenuChecked(r::kIdOutput));
  EXPECT_TRUE(output->isChecked());
  EXPECT_FALSE(dlg.Context().PauseEvent->IsSet());
  output->trigger();
  EXPECT_FALSE(dlg.MenuChecked(r::kIdOutput));
  EXPECT_FALSE(output->isChecked());
}

TEST_F(MainDlgTest, HideRefusedWithoutATray) {
  CMainDlg& dlg = Start(/*trayAvailable=*/false);
  dlg.OnCommand(r::kIdHide);
  EXPECT_EQ(tray_->adds, 1);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(dlg.MenuChecked(r::kIdHide));
  EXPECT_FALSE(dlg.IsHiddenInTray());
}

TEST_F(MainDlgTest, HideToTheTrayAndBack) {
  CMainDlg& dlg = Start(/*trayAvailable=*/true);
  dlg.OnCommand(r::kIdHide);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(tray_->present);
  EXPECT_TRUE(dlg.MenuChecked(r::kIdHide));
  EXPECT_TRUE(dlg.IsHiddenInTray());

  // The popup opens at the pointer on the tray icon's right-button release.
  tray_->RightButtonUp(QPoint(300, 400));
  EXPECT_TRUE(PumpUntil([&] { return dlg.PopupMenu()->isVisible(); }));
  EXPECT_EQ(dlg.PopupMenu()->geometry().bottom() + 1, 400);
  dlg.PopupMenu()->hide();

  dlg.OnCommand(r::kIdHide);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(tray_->present);
  EXPECT_FALSE(dlg.MenuChecked(r::kIdHide));
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "");
}

TEST_F(MainDlgTest, SwitchUserReportsTheLoginInTheTrayTipAndRestoresOutput) {
  Set("AUTOINPUT", "LOGIN", "true");
  Set("AUTOINPUT", "AutoStartInput", "1");
  CMainDlg& dlg = Start(true);
  auto& pause = *dlg.Context().PauseEvent;
  ASSERT_FALSE(pause.IsSet());
  bool pausedDuringDialog = false;
  dlg.Context().ScanHoldEvent->Set();
  dlg.runLoginDialog = Login([&](app::OperatorLogin& login) {
    pausedDuringDialog = pause.IsSet();
    login.cardNo = 99;
    return app::LoginOutcome::Succeeded;
  });
  dlg.OnCommand(r::kIdSwitchUser);
  EXPECT_TRUE(pausedDuringDialog);
  EXPECT_FALSE(pause.IsSet());
  EXPECT_FALSE(dlg.Context().ScanHoldEvent->IsSet());
  EXPECT_EQ(dlg.OperatorCardNo(), 99);
  EXPECT_EQ(dlg.TrayTip().toStdString(), "Varnok----切换用户成功!");

  dlg.runLoginDialog = Login([](app::OperatorLogin&) { return app::LoginOutcome::Cancelled; });
  dlg.OnCommand(r::kIdSwitchUser);
  EXPECT_EQ(dlg.OperatorCardNo(), 99);
  EXPECT_EQ(dlg.TrayTip().toStdString(), "Varnok----切换用户失败!");
  // Hiding afterwards adds an icon that carries the new tip.
  dlg.OnCommand(r::kIdHide);
  ASSERT_TRUE(tray_->present);
  EXPECT_EQ(Headline(tray_->tip), "Varnok----切换用户失败!");
  EXPECT_NE(tray_->tip.indexOf(QStringLiteral("操作员：(卡号 99)")), -1) << tray_->tip.toStdString();
}

TEST_F(MainDlgTest, SwitchUserWithoutALoginDialogLeavesOutputOffAsItWas) {
  Set("AUTOINPUT", "LOGIN", "true");
  CMainDlg& dlg = Start();
  auto& pause = *dlg.Context().PauseEvent;
  ASSERT_TRUE(pause.IsSet());
  dlg.OnCommand(r::kIdSwitchUser);
  EXPECT_TRUE(pause.IsSet());
  EXPECT_EQ(dlg.TrayTip().toStdString(), "Varnok");
  EXPECT_EQ(dlg.OperatorCardNo(), -1);
}

TEST_F(MainDlgTest, SettingsPausesOutputAndAfterOkRestartsTheWorkerWithNewSettings) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  CMainDlg& dlg = Start();
  auto* firstPause = dlg.Context().PauseEvent.get();
  bool paused = false, busy = false;
  dlg.runSettingsDialog = Settings([&] {
    paused = firstPause->IsSet();
    busy = dlg.ModalBusy();
    dlg.OnCommand(r::kIdSettings);  // a second request while open is ignored
    dlg.OnCommand(r::kIdAbout);  // so is About (it would block here)
    Set("AUTOINPUT", "LOGIN", "true");
    return true;
  });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(dlg.ModalBusy());
  EXPECT_TRUE(dlg.WorkerRunning());
  ASSERT_TRUE(dlg.Context().PauseEvent);
  EXPECT_FALSE(dlg.Context().PauseEvent->IsSet());  // output on again
  EXPECT_TRUE(dlg.MenuEnabled(r::kIdSwitchUser));              // reloaded
  EXPECT_FALSE(dlg.MenuChecked(r::kIdDeduction));

  // Without OK nothing is reloaded, and output is restored as it was.
  Set("AUTOINPUT", "LOGIN", "");
  dlg.runSettingsDialog = Settings([] { return false; });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_TRUE(dlg.MenuEnabled(r::kIdSwitchUser));
  EXPECT_FALSE(dlg.Context().PauseEvent->IsSet());
}

// The settings file's MinMain says how the window starts; reloading the
// settings later must not undo a hide or a show made since.
TEST_F(MainDlgTest, SettingsReloadKeepsTheWindowWhereTheOperatorPutIt) {
  CMainDlg& dlg = Start(/*trayAvailable=*/true);
  dlg.runSettingsDialog = Settings([] { return true; });
  dlg.OnCommand(r::kIdHide);  // hidden in the tray; MinMain in the file is still empty
  ASSERT_TRUE(dlg.IsHiddenInTray());
  dlg.OnCommand(r::kIdSettings);
  EXPECT_TRUE(dlg.IsHiddenInTray());
  EXPECT_TRUE(dlg.MenuChecked(r::kIdHide));
  // The hide item still brings the window back.
  dlg.OnCommand(r::kIdHide);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(tray_->present);
  EXPECT_FALSE(dlg.IsHiddenInTray());
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "");
}

TEST_F(MainDlgTest, SettingsReloadKeepsAWindowShownAfterAHiddenStart) {
  Set("AUTOINPUT", "MinMain", "TRUE");
  CMainDlg& dlg = Start(/*trayAvailable=*/true);
  ASSERT_TRUE(dlg.IsHiddenInTray());
  dlg.OnCommand(r::kIdHide);  // shown again
  dlg.runSettingsDialog = Settings([] { return true; });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_FALSE(dlg.IsHiddenInTray());
  EXPECT_FALSE(dlg.MenuChecked(r::kIdHide));
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "");  // it was shown at Exit
}

TEST_F(MainDlgTest, AboutBoxShowsThePictureTextsAndCloseButton) {
  CMainDlg& dlg = Start();
  bool seen = false, busy = false;
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<app::CAboutDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    seen = true;
    busy = dlg.ModalBusy();
    EXPECT_EQ(about->closeButton()->text().toStdString(), "关 闭");
    EXPECT_EQ(about->picture()->pixmap().size(), QSize(48, 48));
    EXPECT_EQ(about->productText()->text().count('\n'), 1);
    EXPECT_TRUE(about->productText()->text().endsWith(QStringLiteral("版本 " VARNOK_VERSION)))
        << about->productText()->text().toStdString();  // the version --version prints
    EXPECT_EQ(about->makerText()->text().count('\n'), 1);
    dlg.OnCommand(r::kIdSettings);  // ignored while the box is open
    about->closeButton()->click();
  });
  dlg.OnCommand(r::kIdAbout);
  // The command returns with the box open; closing it ends the busy state.
  EXPECT_TRUE(dlg.ModalBusy());
  EXPECT_TRUE(PumpUntil([&] { return seen && !dlg.ModalBusy(); }, 10000));
  EXPECT_TRUE(busy);
}

// The commands open their dialogs and return: the window goes on handling
// what the worker sends while a dialog is up, and what the command does
// after the dialog follows its close.
TEST_F(MainDlgTest, TheSettingsCommandReturnsWithItsDialogUpAndTheWindowKeepsWorking) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  CMainDlg& dlg = Start();
  app::InstallSettingsDialog(dlg);
  dlg.OnCommand(r::kIdSettings);
  auto* settings = qobject_cast<settings::CSettingsDlg*>(QApplication::activeModalWidget());
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(dlg.ModalBusy());
  EXPECT_TRUE(dlg.Context().PauseEvent->IsSet());  // output off while it is up
  std::thread([&] { dlg.PostTip("读卡器已连接"); }).join();
  EXPECT_TRUE(PumpUntil([&] { return dlg.TipWindow().LabelText() == "读卡器已连接"; }));
  dlg.OnCommand(r::kIdAbout);  // ignored while the dialog is up
  dlg.OnCommand(r::kIdSettings);
  EXPECT_EQ(QApplication::activeModalWidget(), settings);
  settings->reject();
  EXPECT_FALSE(dlg.ModalBusy());
  EXPECT_FALSE(dlg.Context().PauseEvent->IsSet());  // output on again
  EXPECT_TRUE(PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }));
}

TEST_F(MainDlgTest, TheStartUpLoginWaitsForItsDialogWithoutHoldingTheThread) {
  Set("AUTOINPUT", "LOGIN", "true");
  Set("AUTOINPUT", "USER", "x");
  Set("AUTOINPUT", "CODE", "x");  // SERVER is missing
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::make_unique<FakeTray>(false), retryTimers_);
  app::InstallSettingsDialog(*dlg_);
  app::InstallOperatorLogin(*dlg_);
  boxes_.HoldOpen(true);
  std::optional<bool> up;
  dlg_->OnInitDialog([&](bool u) { up = u; });
  // First the box, and nothing else until it is closed.
  EXPECT_FALSE(up.has_value());
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"请先配置【登录设置】的内容!"});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(boxes_.CloseOldest());
  // Then the settings dialog until it is saved.
  auto* first = qobject_cast<settings::CSettingsDlg*>(QApplication::activeModalWidget());
  ASSERT_NE(first, nullptr);
  first->reject();
  auto* second = qobject_cast<settings::CSettingsDlg*>(QApplication::activeModalWidget());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  second->accept();
  // Then the login; the worker waits for it.
  auto* login = qobject_cast<login::CLoginDlg*>(QApplication::activeModalWidget());
  ASSERT_NE(login, nullptr);
  EXPECT_FALSE(up.has_value());
  EXPECT_FALSE(dlg_->WorkerRunning());
  login->QuitButton()->click();
  EXPECT_EQ(up, std::optional<bool>(false));
  EXPECT_TRUE(dlg_->Ended());
  EXPECT_FALSE(dlg_->WorkerRunning());
  EXPECT_FALSE(dlg_->Context().PauseEvent);
}

TEST_F(MainDlgTest, ARefusedStartUpLoginIsAskedAgainOnlyAfterItsBoxIsClosed) {
  Set("AUTOINPUT", "LOGIN", "true");
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::make_unique<FakeTray>(false), retryTimers_);
  int runs = 0;
  dlg_->runLoginDialog = Login([&](app::OperatorLogin& login) {
    if (++runs == 1) return app::LoginOutcome::Failed;
    login.cardNo = 3001;
    return app::LoginOutcome::Succeeded;
  });
  boxes_.HoldOpen(true);
  std::optional<bool> up;
  dlg_->OnInitDialog([&](bool u) { up = u; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(boxes_.Up(), 1u);
  EXPECT_FALSE(up.has_value());
  ASSERT_TRUE(boxes_.CloseOldest());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(up, std::optional<bool>(true));
  EXPECT_EQ(dlg_->OperatorCardNo(), 3001);
  EXPECT_TRUE(dlg_->WorkerRunning());
}

TEST_F(MainDlgTest, ASecondSwitchUserWhileTheLoginIsOpenIsLeftToTheFirst) {
  Set("AUTOINPUT", "LOGIN", "true");
  Set("AUTOINPUT", "AutoStartInput", "1");
  CMainDlg& dlg = Start();
  int runs = 0;
  CMainDlg::LoginDone answer;
  dlg.runLoginDialog = [&](CMainDlg::LoginDone done) {
    ++runs;
    answer = std::move(done);
  };
  dlg.OnCommand(r::kIdSwitchUser);
  EXPECT_TRUE(dlg.Context().PauseEvent->IsSet());  // output off while it is up
  dlg.OnCommand(r::kIdSwitchUser);
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(answer);
  answer(app::LoginOutcome::Succeeded, {"op01", 3002});
  EXPECT_EQ(dlg.OperatorCardNo(), 3002);
  EXPECT_EQ(dlg.TrayTip().toStdString(), "Varnok----切换用户成功!");
  EXPECT_FALSE(dlg.Context().PauseEvent->IsSet());
  // Answered, it may be asked for again.
  dlg.OnCommand(r::kIdSwitchUser);
  EXPECT_EQ(runs, 2);
}

TEST_F(MainDlgTest, EscapeAndCloseRequestsDoNothing) {
  CMainDlg& dlg = Start();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &esc);
  EXPECT_TRUE(dlg.close() == false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(dlg.Ended());
  EXPECT_TRUE(dlg.WorkerRunning());
}

TEST_F(MainDlgTest, ExitStopsEverythingAndWritesMinMain) {
  Set("AUTOINPUT", "MinMain", "TRUE");
  CMainDlg& dlg = Start(true);
  int result = 0;
  QObject::connect(&dlg, &CMainDlg::ended, [&](int r) { result = r; });
  dlg.OnCommand(r::kIdExit);
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(dlg.Ended());
  EXPECT_FALSE(dlg.WorkerRunning());
  EXPECT_FALSE(tray_->present);
  EXPECT_EQ(Get("AUTOINPUT", "MinMain"), "TRUE");
}

TEST_F(MainDlgTest, DraggingKeepsTheWindowCentredOnThePointer) {
  CMainDlg& dlg = Start();
  dlg.move(100, 100);
  const QPointF corner(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, corner, dlg.mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&dlg, &press);
  EXPECT_TRUE(dlg.Dragging());
  for (QPoint to : {QPoint(500, 400), QPoint(501, 403)}) {
    QMouseEvent moveEv(QEvent::MouseMove, QPointF(dlg.mapFromGlobal(to)), QPointF(to), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &moveEv);
    EXPECT_EQ(dlg.pos(), to - QPoint(app::kMainWindowSize / 2, app::kMainWindowSize / 2));
  }
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(dlg.mapToGlobal(QPoint(10, 10))),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&dlg, &release);
  EXPECT_FALSE(dlg.Dragging());
  const QPoint after = dlg.pos();
  QMouseEvent moveEv(QEvent::MouseMove, QPointF(5, 5), QPointF(900, 700), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
  QApplication::sendEvent(&dlg, &moveEv);
  EXPECT_EQ(dlg.pos(), after);
}

TEST_F(MainDlgTest, RightClickOpensThePopupAtThePoint) {
  CMainDlg& dlg = Start();
  QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(640, 500));
  QApplication::sendEvent(&dlg, &ev);
  ASSERT_TRUE(PumpUntil([&] { return dlg.PopupMenu()->isVisible(); }));
  EXPECT_EQ(dlg.PopupMenu()->geometry().left(), 640);
  EXPECT_EQ(dlg.PopupMenu()->geometry().bottom() + 1, 500);
  dlg.PopupMenu()->hide();
}

// ------------------------------------------------- messages and the worker

TEST_F(MainDlgTest, HoldAndReleaseCodesPostedFromAnotherThreadDriveScanHold) {
  CMainDlg& dlg = Start();
  auto& hold = *dlg.Context().ScanHoldEvent;
  ASSERT_FALSE(hold.IsSet());
  const auto h = dlg.Handle();
  ASSERT_NE(h, 0u);
  std::thread([h] { EXPECT_TRUE(platform::PostKeyDown(h, 50501, 0)); }).join();
  EXPECT_TRUE(PumpUntil([&] { return hold.IsSet(); }));
  std::thread([h] { EXPECT_EQ(VarnokPostKeyDown(h, 50502, 0), 1); }).join();
  EXPECT_TRUE(PumpUntil([&] { return !hold.IsSet(); }));
  // Other codes leave it alone.
  std::thread([h] { platform::PostKeyDown(h, 10101, 0); }).join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(hold.IsSet());
}

TEST_F(MainDlgTest, NotificationFromTheWorkerBlocksUntilHandledAndRestartsTimer1) {
  CMainDlg& dlg = Start();
  auto& shown = *dlg.Context().ResultShownEvent;
  shown.Reset();
  platform::ManualResetEvent stop;
  std::atomic<int> result{-1};
  std::thread worker([&] { result = dlg.SendNotify(scan::NotifyReshow, stop) ? 1 : 0; });
  test::HoldsFor([&] { return result == -1; }, 50, 5);
  EXPECT_EQ(result, -1);  // blocked until this thread runs the handler
  EXPECT_TRUE(PumpUntil([&] { return result != -1; }));
  worker.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(shown.IsSet());
  EXPECT_TRUE(dlg.Timer1().isActive());
  EXPECT_EQ(dlg.Timer1().interval(), app::kTimer1Ms);
}

TEST_F(MainDlgTest, NotificationAbandonedOnStopIsNeverHandled) {
  CMainDlg& dlg = Start();
  auto& shown = *dlg.Context().ResultShownEvent;
  shown.Reset();
  platform::ManualResetEvent stop;
  std::atomic<int> result{-1};
  std::thread worker([&] { result = dlg.SendNotify(scan::NotifyReshow, stop) ? 1 : 0; });
  // Nothing tells when the worker has queued the call and waits: the time
  // it gets for that, in which it must not come back on its own.
  test::HoldsFor([&] { return result == -1; }, 50, 5);
  stop.Set();
  worker.join();  // returns without this thread's help
  EXPECT_EQ(result, 0);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(shown.IsSet());
  EXPECT_FALSE(dlg.Timer1().isActive());
}

TEST_F(MainDlgTest, Timer1HidesTheInformationWindow) {
  Set("AUTOINPUT", "SHOW", "true");
  CMainDlg& dlg = Start();
  dlg.InfoWindow().show();
  platform::ManualResetEvent stop;
  std::atomic<bool> sent{false};
  // A card's result, then a re-show of it.
  std::thread worker([&] {
    dlg.SendNotify(scan::NotifyResult, stop);
    dlg.SendNotify(scan::NotifyReshow, stop);
    sent = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return sent && dlg.Timer1().isActive(); }));
  worker.join();
  EXPECT_TRUE(dlg.InfoWindow().isVisible());
  EXPECT_TRUE(PumpUntil([&] { return !dlg.InfoWindow().isVisible(); }, 10000));
  EXPECT_FALSE(dlg.Timer1().isActive());
}

TEST_F(MainDlgTest, PostedTipShowsItsOwnText) {
  CMainDlg& dlg = Start();
  std::thread([&] { dlg.PostTip("卡不具备身份识别功能"); }).join();
  EXPECT_TRUE(PumpUntil([&] { return dlg.TipWindow().isVisible(); }));
  EXPECT_EQ(dlg.TipWindow().LabelText(), "卡不具备身份识别功能");
}

TEST_F(MainDlgTest, ClipboardIsSetOnTheWindowThreadForTheWorker) {
  CMainDlg& dlg = Start();
  platform::ManualResetEvent stop;
  std::atomic<int> result{-1};
  std::thread worker([&] { result = dlg.SetClipboardText("20230001", stop) ? 1 : 0; });
  EXPECT_TRUE(PumpUntil([&] { return result != -1; }));
  worker.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "20230001");

  // Given up on stop: the clipboard is not touched afterwards.
  stop.Set();
  std::thread([&] { result = dlg.SetClipboardText("other", stop) ? 1 : 0; }).join();
  EXPECT_EQ(result, 0);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "20230001");
}

// --------------------------------------------------- a card, end to end

TEST_F(MainDlgTest, NormalCardIsVerifiedOnTheWindowThreadAndTypedOnce) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  Set("AUTOINPUT", "IDType", "1");
  Set("AUTOINPUT", "SHOW", "true");
  auto* card = new OneCardReader(241);
  card_.reset(card);
  OneCardReader& reader = *card;
  CMainDlg& dlg = Start(false, true, &reader);
  // The identifier alone: no layout hot key unless one is set by hand.
  ASSERT_TRUE(PumpUntil([&] { return keys_.Count() >= 1; }, 20000));
  EXPECT_EQ(Digits(keys_.Sequences()[0]), "20230001");
  EXPECT_EQ(dlg.InfoWindow().View().status, "正常");
  EXPECT_EQ(dlg.InfoWindow().View().number, "20230001");
  EXPECT_EQ(dlg.InfoWindow().View().name, "Zhang");
  EXPECT_TRUE(dlg.InfoWindow().isVisible());
  EXPECT_EQ(CountBeeps({1000, 300}), 0u);
  // The card stays: shown again on every poll, never typed again.
  const int shownBefore = reader.reads;
  PumpUntil([&] { return false; }, 2000);
  EXPECT_EQ(reader.reads, shownBefore);
  EXPECT_EQ(keys_.Count(), 1u);
  EXPECT_TRUE(dlg.InfoWindow().isVisible());
  EXPECT_TRUE(dlg.Timer1().isActive());
  dlg.OnCommand(r::kIdExit);
  EXPECT_FALSE(dlg.WorkerRunning());
}

TEST_F(MainDlgTest, LostCardBeepsAndIsNeverTyped) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  Set("AUTOINPUT", "IDType", "1");
  auto* card = new OneCardReader(242);
  card_.reset(card);
  OneCardReader& reader = *card;
  CMainDlg& dlg = Start(false, true, &reader);
  // Not typed, so read and verified again on the next polls.
  ASSERT_TRUE(PumpUntil([&] { return reader.reads >= 2; }, 20000));
  PumpUntil([&] { return CountBeeps({1000, 300}) >= 2; }, 5000);
  EXPECT_GE(CountBeeps({1000, 300}), 2u);
  EXPECT_EQ(keys_.Count(), 0u);
  EXPECT_EQ(dlg.InfoWindow().View().status, "挂失卡");
  EXPECT_EQ(dlg.Context().OutputAllowed, 0);
}


TEST_F(MainDlgTest, StartUpLoginEndingOkWithoutSuccessSaysSoAndAsksAgain) {
  Set("AUTOINPUT", "LOGIN", "true");
  auto tray = std::make_unique<FakeTray>(false);
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
  int runs = 0;
  bool workerDuringLogin = false;
  dlg_->ensureLoginSettings = Ensure([&] {
    EXPECT_EQ(runs, 0);  // before the first login dialog
    return true;
  });
  dlg_->runLoginDialog = Login([&](app::OperatorLogin& login) {
    workerDuringLogin = workerDuringLogin || dlg_->WorkerRunning();
    if (++runs < 3) return app::LoginOutcome::Failed;
    login.cardNo = 3001;
    return app::LoginOutcome::Succeeded;
  });
  ASSERT_TRUE(Init(*dlg_));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"代码或口令错误!", "代码或口令错误!"}));
  EXPECT_EQ(dlg_->OperatorCardNo(), 3001);
  EXPECT_FALSE(workerDuringLogin);
  EXPECT_TRUE(dlg_->WorkerRunning());
}

TEST_F(MainDlgTest, StartUpEndsThroughExitWhenTheLoginSettingsCannotBeMade) {
  Set("AUTOINPUT", "LOGIN", "true");
  auto tray = std::make_unique<FakeTray>(false);
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
  bool asked = false;
  dlg_->ensureLoginSettings = Ensure([] { return false; });
  dlg_->runLoginDialog = Login([&](app::OperatorLogin&) {
    asked = true;
    return app::LoginOutcome::Succeeded;
  });
  EXPECT_FALSE(Init(*dlg_));
  EXPECT_FALSE(asked);
  EXPECT_TRUE(dlg_->Ended());
  EXPECT_FALSE(dlg_->WorkerRunning());
  EXPECT_FALSE(dlg_->Context().PauseEvent);
  EXPECT_EQ(dlg_->OperatorCardNo(), -1);
}

TEST_F(MainDlgTest, LoginSettingsAreOnlyLookedAtWhenLoginIsOn) {
  bool ensured = false;
  auto tray = std::make_unique<FakeTray>(false);
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
  dlg_->ensureLoginSettings = Ensure([&] { return ensured = true; });
  ASSERT_TRUE(Init(*dlg_));
  EXPECT_FALSE(ensured);
  EXPECT_EQ(dlg_->OperatorCardNo(), -1);
  // Switch user never looks at them, and a check that did not succeed is a failure.
  Set("AUTOINPUT", "LOGIN", "true");
  dlg_->runLoginDialog = Login([](app::OperatorLogin&) { return app::LoginOutcome::Failed; });
  dlg_->OnCommand(r::kIdSwitchUser);
  EXPECT_FALSE(ensured);
  EXPECT_EQ(dlg_->TrayTip().toStdString(), "Varnok----切换用户失败!");
  EXPECT_EQ(dlg_->OperatorCardNo(), -1);
}

// A reader whose FindCard stops answering until released.
class HangingReader : public EmptyReader {
 public:
  int FindCard(uint32_t*) override {
    std::unique_lock lock(mutex);
    while (hang) {
      hung = true;
      cv.wait(lock);
    }
    return 0;
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      hang = false;
    }
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool hang = true;
  std::atomic<bool> hung{false};
};

// A worker stuck in the reader outlives its stop: the new start after the
// settings is refused, and says so; once the stuck thread leaves, the retry
// timer starts scanning again with output as the operator left it.
TEST_F(MainDlgTest, ARefusedWorkerStartIsReportedAndRetried) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  auto* reader = new HangingReader;
  card_.reset(reader);
  CMainDlg& dlg = Start(false, true, reader);
  ASSERT_TRUE(PumpUntil([&] { return reader->hung.load(); }, 10000));
  beeper_.Clear();
  dlg.runSettingsDialog = Settings([] { return true; });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_FALSE(dlg.WorkerRunning());
  EXPECT_TRUE(dlg.WorkerStartPending());
  EXPECT_TRUE(dlg.TipWindow().isVisible());
  EXPECT_EQ(dlg.TipWindow().LabelText(), "Varnok---读卡线程未退出,扫描已停止!");
  EXPECT_EQ(CountBeeps({1000, 300}), 1u);
  const std::string log = test::ReadFile(cwd_ / "Log" / "RidoZERA.log");
  EXPECT_NE(log.find("|11|"), std::string::npos) << log;

  // Still stuck at the next tick: nothing more is said.
  PumpUntil([] { return false; }, 1500);
  EXPECT_FALSE(dlg.WorkerRunning());
  EXPECT_EQ(CountBeeps({1000, 300}), 1u);

  reader->Release();
  ASSERT_TRUE(PumpUntil([&] { return dlg.WorkerRunning(); }, 5000));
  EXPECT_FALSE(dlg.WorkerStartPending());
  ASSERT_TRUE(dlg.Context().PauseEvent);
  EXPECT_FALSE(dlg.Context().PauseEvent->IsSet());  // output on, as before the settings
  EXPECT_TRUE(dlg.MenuChecked(r::kIdOutput));
  dlg.OnCommand(r::kIdExit);
}

// A site whose input method switches on a hot key sets it by hand; it then
// goes before each verified card's identifier.
TEST_F(MainDlgTest, AHandSetLayoutHotkeyGoesBeforeTheIdentifier) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  Set("AUTOINPUT", "IDType", "1");
  Set("SysMode", "LayoutHotkey", "Ctrl+Shift+1");
  auto* card = new OneCardReader(241);
  card_.reset(card);
  CMainDlg& dlg = Start(false, true, card);
  ASSERT_TRUE(PumpUntil([&] { return keys_.Count() >= 2; }, 20000));
  EXPECT_EQ(keys_.Sequences()[0], scan::LayoutHotkeySequence("Ctrl+Shift+1"));
  EXPECT_EQ(Digits(keys_.Sequences()[1]), "20230001");
  dlg.OnCommand(r::kIdExit);
}

// A good card, taken off, then a card whose customer number is 0: the
// window must not go on showing the good card's customer over it.
class TwoCardReader : public EmptyReader {
 public:
  std::atomic<int> card{0};  // 0 none, 1 the good card, 2 the unusable one
  std::atomic<int> reads{0};
  int FindCard(uint32_t* serial) override {
    if (card == 0) return 0;
    *serial = card == 1 ? 0x1111 : 0x2222;
    return 1;
  }
  int ReadAllCustomerInfo(CardInfo* info) override {
    ++reads;
    info->CardKind = 0;
    info->CustomerId = card == 1 ? 1001 : 0;
    info->CardNo = 5001;
    info->CardStatus = 241;
    info->MedicalType = -1;
    std::strcpy(info->Name, card == 1 ? "Zhang" : "Li");
    std::strcpy(info->OutId, "20230001");
    return 0;
  }
};

TEST_F(MainDlgTest, AnUnusableCardNeverShowsThePreviousCustomer) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  Set("AUTOINPUT", "SHOW", "true");
  auto* reader = new TwoCardReader;
  card_.reset(reader);
  reader->card = 1;
  CMainDlg& dlg = Start(false, true, reader);
  ASSERT_TRUE(PumpUntil([&] { return dlg.InfoWindow().isVisible() && keys_.Count() >= 1; }, 20000));
  EXPECT_EQ(dlg.InfoWindow().View().name, "Zhang");
  reader->card = 0;
  PumpUntil([] { return false; }, 1500);
  reader->card = 2;
  ASSERT_TRUE(PumpUntil([&] { return reader->reads >= 2; }, 20000));
  // Past timer 1's 3.5 s after the good card's last notification.
  PumpUntil([] { return false; }, kTimer1Margin);
  EXPECT_FALSE(dlg.InfoWindow().isVisible());
  EXPECT_EQ(reader->reads, 2);  // read once, never verified
  EXPECT_EQ(keys_.Count(), 1u);  // only the good card was typed
  dlg.OnCommand(r::kIdExit);
}

// A reader that can be unplugged: then it neither opens nor answers.
class UnpluggableReader : public EmptyReader {
 public:
  int Open() override { return unplugged ? -1 : 0; }
  int FindCard(uint32_t* serial) override { return unplugged ? -1 : EmptyReader::FindCard(serial); }
  std::atomic<bool> unplugged{false};
};

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The operator sees the reader go and come back (a tip each time, a line of
// the tray tooltip meanwhile); the log says it once per change, not once per
// poll.
TEST_F(MainDlgTest, TheReadersStateIsShownInATipAndTheTrayAndLoggedOncePerChange) {
  Set("AUTOINPUT", "AutoStartInput", "1");
  Set("AUTOINPUT", "TimeSpan", "500");
  auto* reader = new UnpluggableReader;
  card_.reset(reader);
  CMainDlg& dlg = Start(true, true, reader);
  ASSERT_TRUE(PumpUntil([&] { return dlg.ReaderState() == true; }));
  EXPECT_FALSE(dlg.TipWindow().isVisible());  // there from the start: nothing to tell
  dlg.OnCommand(r::kIdHide);                       // into the tray
  ASSERT_TRUE(tray_->present);
  EXPECT_NE(tray_->tip.indexOf(QStringLiteral("读卡器：已连接")), -1) << tray_->tip.toStdString();

  reader->unplugged = true;
  ASSERT_TRUE(PumpUntil([&] { return dlg.ReaderState() == false; }, 10000));
  EXPECT_TRUE(dlg.TipWindow().isVisible());
  EXPECT_EQ(dlg.TipWindow().LabelText(), "Varnok---读卡器未连接,无法读卡!");
  EXPECT_NE(tray_->tip.indexOf(QStringLiteral("读卡器：未连接")), -1) << tray_->tip.toStdString();
  EXPECT_EQ(dlg.Record().ReaderOpen.load(), 0);  // the deduction dialog says the port failed
  PumpUntil([] { return false; }, 1500);  // several passes without a reader

  reader->unplugged = false;
  ASSERT_TRUE(PumpUntil([&] { return dlg.ReaderState() == true; }, 10000));
  EXPECT_EQ(dlg.TipWindow().LabelText(), "Varnok---读卡器已连接");
  EXPECT_NE(tray_->tip.indexOf(QStringLiteral("读卡器：已连接")), -1);
  const std::string log = test::ReadRunLog(cwd_.path());
  EXPECT_EQ(Occurrences(log, "读卡器未连接或已断开"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "|11|读卡器已连接"), 2u) << log;  // at the start and when it came back
  dlg.OnCommand(r::kIdExit);
}

// Who is logged in: in the log at every login and switch, in the tray
// tooltip and in the About box.
TEST_F(MainDlgTest, TheOperatorIsLoggedAndShownAfterEveryLoginAndSwitch) {
  Set("AUTOINPUT", "LOGIN", "true");
  auto tray = std::make_unique<FakeTray>(true);
  tray_ = tray.get();
  dlg_ = std::make_unique<CMainDlg>(reader_, keys_, boxes_, beeper_, std::move(tray), retryTimers_);
  int attempts = 0;
  dlg_->runLoginDialog = Login([&](app::OperatorLogin& login) {
    if (++attempts == 1) return app::LoginOutcome::Failed;
    login = {"admin", 3001};
    return app::LoginOutcome::Succeeded;
  });
  ASSERT_TRUE(Init(*dlg_));
  dlg_->ShowAfterInit();
  EXPECT_EQ(dlg_->OperatorCode(), "admin");
  EXPECT_EQ(dlg_->OperatorText(), "admin (卡号 3001)");

  dlg_->runLoginDialog = Login([](app::OperatorLogin& login) {
    login = {"op01", 3002};
    return app::LoginOutcome::Succeeded;
  });
  dlg_->OnCommand(r::kIdSwitchUser);
  dlg_->runLoginDialog = Login([](app::OperatorLogin&) { return app::LoginOutcome::Cancelled; });
  dlg_->OnCommand(r::kIdSwitchUser);
  EXPECT_EQ(dlg_->OperatorCode(), "op01");  // a failed switch keeps the operator

  dlg_->OnCommand(r::kIdHide);
  ASSERT_TRUE(tray_->present);
  EXPECT_EQ(Headline(tray_->tip), "Varnok----切换用户失败!");
  EXPECT_NE(tray_->tip.indexOf(QStringLiteral("操作员：op01 (卡号 3002)")), -1) << tray_->tip.toStdString();

  QString aboutOperator;
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<app::CAboutDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    aboutOperator = about->operatorText()->text();
    about->closeButton()->click();
  });
  dlg_->OnCommand(r::kIdAbout);
  EXPECT_TRUE(PumpUntil([&] { return !dlg_->ModalBusy(); }, 10000));
  EXPECT_EQ(aboutOperator.toStdString(), "操作员：op01 (卡号 3002)");

  const std::string log = test::ReadRunLog(cwd_.path());
  const auto failed = log.find("|12|操作员登录未成功");
  const auto in = log.find("|12|操作员登录: admin (卡号 3001)");
  const auto switched = log.find("|12|切换用户: 操作员 op01 (卡号 3002)，原操作员 admin (卡号 3001)");
  const auto kept = log.find("|12|切换用户未成功，操作员仍为 op01 (卡号 3002)");
  ASSERT_NE(failed, std::string::npos) << log;
  ASSERT_NE(in, std::string::npos) << log;
  ASSERT_NE(switched, std::string::npos) << log;
  ASSERT_NE(kept, std::string::npos) << log;
  EXPECT_TRUE(failed < in && in < switched && switched < kept) << log;
  dlg_->OnCommand(r::kIdExit);
}

// ------------------------------------------------------ identity database

constexpr const char* kDbUser = "counter";
constexpr const char* kDbPassword = "R1ght-Pa55";
constexpr const char* kDbWrongPassword = "Wr0ng-Pa55";
constexpr const char* kDbName = "identity";

// This test program's PostgreSQL server with the counter's role and its
// database, started on first use; nullptr (with the reason) when it cannot be.
test::PgServer* IdentityServer(std::string& why) {
  static std::unique_ptr<test::PgServer> server;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto s = std::make_unique<test::PgServer>();
    if (!s->Start())
      failure = "cannot start PostgreSQL: " + s->error();
    else if (!s->CreateUserAndDatabase(kDbUser, kDbPassword, kDbName))
      failure = "cannot create the role and database: " + s->error();
    else
      server = std::move(s);
  }
  why = failure;
  return server.get();
}

std::string Scrambled(const char* plain) {
  std::string s;
  config::ScrambleText(plain, s);
  return s;
}

// The window with its identity database on a real server. The background
// log-ins run on a timer of the test's that never fires by itself.
class MainDlgDbTest : public MainDlgTest {
 protected:
  void SetUp() override {
    MainDlgTest::SetUp();
    std::string why;
    test::PgServer* pg = IdentityServer(why);
    ASSERT_NE(pg, nullptr) << why;
    retryTimers_ = test::ManualRetryTimer::Factory(timer_);
    Set("SysMode", "DBProvider", "PostgreSQL");
    server_ = pg->HostPort();
    Set("AUTOINPUT", "DBServerName", server_);
    Set("AUTOINPUT", "Database", kDbName);
    Set("AUTOINPUT", "DBUSER", Scrambled(kDbUser));
  }
  void SetPassword(const char* plain) { Set("AUTOINPUT", "DBPWD", Scrambled(plain)); }
  // Waits for the outcome of the attempt under way.
  static void Settle(verify::CIdentityDb& db) {
    ASSERT_TRUE(PumpUntil([&] { return !db.DbConnecting(); }, 10000));
  }
  // The background attempt that is due, made now.
  void Fire(verify::CIdentityDb& db) {
    ASSERT_TRUE(timer_->active);
    ASSERT_TRUE(timer_->due);
    timer_->active = false;
    timer_->due();
    Settle(db);
  }
  // The command as the operator picks it; the window is held up at most
  // about DBWaitMs.
  void PickConnect(CMainDlg& dlg) {
    ASSERT_TRUE(dlg.MenuEnabled(r::kIdConnectDb));
    QElapsedTimer held;
    held.start();
    dlg.MenuAction(r::kIdConnectDb)->trigger();
    EXPECT_LT(held.elapsed(), dlg.IdentityDb().WaitLimit().count() + 500);
  }

  std::string server_;
  std::shared_ptr<test::TimerLog> timer_ = std::make_shared<test::TimerLog>();
};

TEST_F(MainDlgDbTest, ConnectCommandLogsInAtOnceWhileARefusedPasswordBacksOff) {
  SetPassword(kDbWrongPassword);
  Set("AUTOINPUT", "DBConfirm", "2");
  CMainDlg& dlg = Start();
  verify::CIdentityDb& db = dlg.IdentityDb();
  Settle(db);
  ASSERT_FALSE(db.DbConnected());
  Fire(db);
  Fire(db);
  EXPECT_EQ(timer_->starts, (std::vector<long>{5000, 10000, 20000}));  // refused: backing off

  // Refused again, the command tries at once and backs off from 5 s again.
  PickConnect(dlg);
  Settle(db);
  EXPECT_FALSE(db.DbConnected());
  EXPECT_EQ(timer_->starts, (std::vector<long>{5000, 10000, 20000, 5000}));

  // The password made right in the settings file: nothing logs in before
  // the next background attempt (a card makes none of its own) ...
  SetPassword(kDbPassword);
  EXPECT_FALSE(db.ConnectBeforeLookup());
  EXPECT_FALSE(db.DbConnecting());
  EXPECT_FALSE(db.DbConnected());
  // ... but the command does, at once.
  PickConnect(dlg);
  EXPECT_TRUE(PumpUntil([&] { return db.DbConnected(); }, 10000));
  EXPECT_EQ(timer_->starts.size(), 4u);
  EXPECT_FALSE(timer_->active);
  // Each of the command's attempts is logged as a first one; the background
  // ones after a refusal write nothing.
  const std::string log = test::ReadRunLog(cwd_.path());
  const std::string connecting = "|10|正在连接数据库服务器 『" + server_ + "』...";
  EXPECT_EQ(Occurrences(log, connecting), 3u) << log;
  EXPECT_EQ(Occurrences(log, "|100|与身份库进行连接 ..."), 2u) << log;
  EXPECT_EQ(log.rfind(connecting), log.rfind("|10|")) << log;
}

// The item is there for database verification only; a settings save turns
// it on and off with it.
TEST_F(MainDlgDbTest, ConnectItemFollowsDatabaseVerification) {
  SetPassword(kDbPassword);
  CMainDlg& dlg = Start();
  verify::CIdentityDb& db = dlg.IdentityDb();
  EXPECT_FALSE(dlg.MenuEnabled(r::kIdConnectDb));
  dlg.OnCommand(r::kIdConnectDb);  // greyed: nothing is tried
  EXPECT_FALSE(db.DbConnecting());
  EXPECT_FALSE(db.DbConnected());

  dlg.runSettingsDialog = Settings([this] {
    Set("AUTOINPUT", "DBConfirm", "6");
    return true;
  });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_TRUE(dlg.MenuEnabled(r::kIdConnectDb));
  EXPECT_TRUE(PumpUntil([&] { return db.DbConnected(); }, 10000));

  dlg.runSettingsDialog = Settings([this] {
    Set("AUTOINPUT", "DBConfirm", "1");
    return true;
  });
  dlg.OnCommand(r::kIdSettings);
  EXPECT_FALSE(dlg.MenuEnabled(r::kIdConnectDb));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
