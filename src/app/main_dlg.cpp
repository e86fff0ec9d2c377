#include "app/main_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <thread>

#include "app/about_dlg.h"
#include "app/thread_handoff.h"
#include "log/run_log.h"
#include "platform/a11y/status_switch.h"
#include "platform/beeper.h"
#include "platform/qt/served_clipboard.h"
#include "platform/wine/hook_notes.h"
#include "res/strings.h"
#include "scan/customer_record.h"

// Resources of a static library are registered by hand.
static void InitVarnokResources() { Q_INIT_RESOURCE(varnok); }

namespace varnok::app {
namespace {

// The reader's state: a tip and a log line when it changes.
constexpr const char* kReaderGoneTip = "Varnok---读卡器未连接,无法读卡!";
constexpr const char* kReaderBackTip = "Varnok---读卡器已连接";
constexpr const char* kReaderGoneLog = "读卡器未连接或已断开，无法读卡";
constexpr const char* kReaderBackLog = "读卡器已连接";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

CMainDlg::CMainDlg(platform::CardReader& reader, platform::KeyInjector& injector, platform::Boxes& boxes,
                   platform::Beeper& beeper, std::unique_ptr<TrayIcon> tray, verify::RetryTimerFactory retryTimers)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      MainWindowState(boxes, beeper),
      verification_(*this, [this] { RestartTimer1(); }, std::move(retryTimers)),
      worker_(reader, injector, beeper_, tip_, record_, process_,
              {[this] { OnWorkerRestarted(); }, [this] { return ended_; }}),
      tray_(tray ? std::move(tray) : std::make_unique<QtTrayIcon>()),
      registration_(this, this) {
  InitVarnokResources();
  // The information and tip windows never cover this one: it carries the menu.
  info_.KeepClearOf(this);
  tip_.KeepClearOf(this);
  reader_ = &reader;
  verification_.lookups.onConnected = [this] {
    if (deduct_) deduct_->SendPending();
  };
  icon_ = QIcon(Text(res::kIcon128));
  bitmap_ = QPixmap(Text(res::kBitmap110));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(Text(res::kProductName));
  setFixedSize(kMainWindowSize, kMainWindowSize);
  // Centred on the mouse pointer.
  const QPoint pointer = QCursor::pos();
  move(pointer.x() - width() / 2, pointer.y() - height() / 2);

  timer1_.setSingleShot(false);
  connect(&timer1_, &QTimer::timeout, this, &CMainDlg::OnTimer1);
  connect(tray_.get(), &TrayIcon::rightButtonUp, this, [this](const QPoint& pos) { OpenPopupAt(pos); });
  connect(tray_.get(), &TrayIcon::trayAppeared, this, &CMainDlg::OnTrayAppeared);
}

CMainDlg::~CMainDlg() {
  // Exit has stopped the worker; a window destroyed without Exit stops it
  // before the handler it notifies goes.
  if (worker_.Running()) worker_.Stop();
  delete about_.data();  // it has no parent to take it along
  menu_.Clear();
  platform::wine::SetHookNoteHandler(nullptr);
}

// ---------------------------------------------------------------- start-up

void CMainDlg::OnInitDialog(std::function<void(bool up)> done) {
  // Later steps rely on earlier ones: keep the order.
  // The window's icon; 60 % opaque.
  setWindowIcon(icon_);
  setWindowOpacity(0.6);
  // The popup menu; the hide item starts unchecked.
  menu_.Build(this, [this](int id) { OnCommand(id); });
  SetChecked(res::kIdHide, false);
  // What the tray icon will show; it is not added here.
  trayText_.SetHeadline(Text(res::kProductName));
  // Folders of the run log and the photo cache; failures (already there) are ignored.
  QDir().mkdir(Text(res::kLogFolder));
  QDir().mkdir(Text(res::kPhotoFolder));
  record_.ResetForStart();
  deduction_.Active().Reset();
  record_.DeductionActiveEvent = &deduction_.Active();
  // The tip and information windows exist, hidden, since construction;
  // both go near the bottom-right corner of the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->geometry();
    tip_.move(desk.width() - tip_.width() - 20, desk.height() - tip_.height() - 50);
    info_.move(desk.width() - info_.width() - 20, desk.height() - info_.height() - 50);
  }
  deduct_ = std::make_unique<CDeductWiring>(
      CDeductWiring::Deps{this, reader_, &verification_.db, &tip_, &boxes_, &record_, &process_,
                          [this](scan::ScanNotifyKind kind) { HandleNotify(kind); }, [this] { return trayText_.OperatorCode(); }});
  // What the monitor says of Wine programs goes into the log; what the
  // administrator must mend shows in the tip as well (once: the library
  // says each problem once).
  platform::wine::SetHookNoteHandler([this](bool problem, const std::string& text) {
    log::WriteLog(text, log::kLevelConnect);
    if (problem) PostTip(text);
  });
  process_.USEHOOK = 0;
  LoadSettings();
  // What follows (the login, the worker, the window) comes after the boxes
  // the libraries and the journal have shown.
  boxes_.AfterBoxes([this, done = std::move(done)] {
    if (main_.LOGIN)
      StartupLogin(done);
    else
      FinishInit(done);
  });
}

void CMainDlg::FinishInit(const std::function<void(bool up)>& done) {
  if (DbVerificationOn()) verification_.lookups.ConnectIdentityDb();
  StartWorker();
  // The command flips the item: with AutoStartInput output starts on.
  SetChecked(res::kIdOutput, !ctx_.Settings.AutoStartInput);
  OnOutput();
  // Without hook mode the item keeps its initial check and the command
  // switches deduction off.
  if (process_.USEHOOK) {
    // Charging programs started from now on put their windows on the
    // accessibility bus (browsers look at the switch only when they start).
    // On a thread of its own: a session bus that does not answer must not
    // hold the window.
    std::thread([] { platform::a11y::TurnOnAccessibility(nullptr); }).detach();
    SetChecked(res::kIdDeduction, !ctx_.Settings.AutoHook);
  }
  OnDeduction();
  hiding_.StartUp();
  initialised_ = true;
  if (done) done(true);
}

void CMainDlg::ShowAfterInit() {
  if (!hiding_.StartedHidden()) show();
}

void CMainDlg::StartupLogin(std::function<void(bool up)> done) {
  // The dialog is looked up at each ask: a later part may put it in place
  // meanwhile.
  auto ask = [this](LoginDone answered) {
    if (runLoginDialog)
      runLoginDialog(std::move(answered));
    else
      answered(LoginOutcome::Unavailable, {});
  };
  RunStartupLogin({ensureLoginSettings, ask, boxes_, this},
                  [this, done = std::move(done)](std::optional<OperatorLogin> login) {
                    if (!login) {
                      OnExit();
                      if (done) done(false);
                      return;
                    }
                    trayText_.SetOperator(*login);
                    log::WriteLog("操作员登录: " + OperatorText(), log::kLevelOperator);
                    LoadSettings();
                    FinishInit(done);
                  });
}

void CMainDlg::LoadSettings() {
  config::SetTargetFn setTarget;
  if (hookLib_.Present())
    setTarget = [this](config::HookTargetTable& table, int count) { hookLib_.SetTarget(table, count); };
  // MinMain says how the window starts. Once it runs, the window's own state
  // counts: the file keeps the value of the last Exit until the next one, and
  // taking it again would leave the hide item contradicting the window.
  const uint8_t hidden = main_.Hidden;
  config::LoadSettings(ctx_.Settings, main_, process_, setTarget);
  if (initialised_) main_.Hidden = hidden;
  record_.TermNo = process_.TermID;
  RefreshMenu();
}

bool CMainDlg::StartWorker() {
  ctx_.MainWindow = this;
  return worker_.Start(ctx_);
}

void CMainDlg::OnWorkerRestarted() {
  // A new worker starts with output off; the menu holds what the operator
  // has switched on.
  output_.AfterRestart(MenuChecked(res::kIdOutput));
}

void CMainDlg::StopWorker() { worker_.Stop(); }

// -------------------------------------------------------------------- menu

void CMainDlg::RefreshMenu() {
  menu_.SetEnabled(res::kIdSwitchUser, main_.LOGIN != 0);
  menu_.SetEnabled(res::kIdDeduction, process_.USEHOOK != 0);
  menu_.SetEnabled(res::kIdConnectDb, DbVerificationOn());
  SetChecked(res::kIdHide, main_.Hidden != 0);
}

void CMainDlg::OnCommand(int id) {
  switch (id) {
    case res::kIdOutput: OnOutput(); break;
    case res::kIdHide: OnHideShow(); break;
    case res::kIdDeduction: OnDeduction(); break;
    case res::kIdSwitchUser: OnSwitchUser(); break;
    case res::kIdSettings: OnSettings(); break;
    case res::kIdConnectDb: OnConnectDb(); break;
    case res::kIdAbout: OnAbout(); break;
    case res::kIdExit: OnExit(); break;
    default: break;
  }
}

// ---------------------------------------------------------------- commands

void CMainDlg::OnOutput() {
  SetChecked(res::kIdOutput, output_.Toggle(MenuChecked(res::kIdOutput)));
  beeper_.Play(platform::kSwitchTone);
}

void CMainDlg::OnHideShow() { hiding_.Toggle(); }

void CMainDlg::OnTrayAppeared() {
  if (!ended_) hiding_.TrayAppeared();
}

void CMainDlg::OnDeduction() {
  if (!MenuChecked(res::kIdDeduction)) {
    if (!MenuEnabled(res::kIdDeduction)) return;
    StartMonitoring();
  } else {
    PauseMonitoring();
  }
}

void CMainDlg::StartMonitoring() {
  if (deduction_.Start()) SetChecked(res::kIdDeduction, true);
}

void CMainDlg::PauseMonitoring() {
  if (!deduction_.Pause()) SetChecked(res::kIdDeduction, false);
}

void CMainDlg::OnSwitchUser() {
  // A second request while the login is open leaves it to that one.
  if (switchingUser_) return;
  HandleNotify(scan::NotifyRelease);
  const bool outputOff = output_.PauseForDialog(worker_.Running());

  if (!runLoginDialog) {
    SwitchUserAnswered(LoginOutcome::Unavailable, {}, outputOff);
    return;
  }
  switchingUser_ = true;
  runLoginDialog([this, outputOff](LoginOutcome outcome, const OperatorLogin& login) {
    SwitchUserAnswered(outcome, login, outputOff);
  });
}

void CMainDlg::SwitchUserAnswered(LoginOutcome outcome, const OperatorLogin& login, bool outputOff) {
  switchingUser_ = false;
  if (outcome == LoginOutcome::Succeeded) {
    const std::string before = OperatorText();
    trayText_.SetOperator(login);
    log::WriteLog("切换用户: 操作员 " + OperatorText() + "，原操作员 " + before, log::kLevelOperator);
    trayText_.SetHeadline(Text(res::kSwitchUserSucceeded));
    UpdateTrayTip();
  } else if (outcome == LoginOutcome::Cancelled || outcome == LoginOutcome::Failed) {
    log::WriteLog("切换用户未成功，操作员仍为 " + OperatorText(), log::kLevelOperator);
    trayText_.SetHeadline(Text(res::kSwitchUserFailed));
    UpdateTrayTip();
  }
  // Unavailable: no dialog was shown, so nothing is reported.

  output_.RestoreAfterDialog(worker_.Running(), outputOff);
  HandleNotify(scan::NotifyHold);
  HandleNotify(scan::NotifyRelease);
}

void CMainDlg::OnSettings() {
  if (modalBusy_) return;
  modalBusy_ = 1;
  const bool outputOff = output_.PauseForDialog(worker_.Running());

  if (!runSettingsDialog) {
    SettingsClosed(false, outputOff);
    return;
  }
  runSettingsDialog([this, outputOff](bool saved) { SettingsClosed(saved, outputOff); });
}

void CMainDlg::SettingsClosed(bool saved, bool outputOff) {
  if (saved) {
    tip_.HideTip();
    StopWorker();
    LoadSettings();
    if (DbVerificationOn()) verification_.lookups.ConnectIdentityDb();
    StartWorker();
    if (process_.USEHOOK) {
      SetChecked(res::kIdDeduction, false);
      OnDeduction();
    } else {
      SetChecked(res::kIdDeduction, true);
      OnDeduction();
      hookLib_.StopHook();
    }
  }

  output_.RestoreAfterDialog(worker_.Running(), outputOff);
  modalBusy_ = 0;
}

// The operator's own attempt, as a settings save makes it: at once, even
// while a refused log-in backs off, and the back-off starts afresh. The
// window waits for it at most DBWaitMs; a longer log-in ends in the
// background with its tips.
void CMainDlg::OnConnectDb() {
  if (!DbVerificationOn()) return;
  verification_.lookups.ConnectIdentityDb();
}

void CMainDlg::OnAbout() {
  if (modalBusy_) return;
  modalBusy_ = 1;
  about_ = new CAboutDlg(nullptr, trayText_.OperatorLine());
  about_->setAttribute(Qt::WA_DeleteOnClose);
  about_->setWindowModality(Qt::ApplicationModal);
  connect(about_, &QDialog::finished, this, [this] { modalBusy_ = 0; });
  about_->show();
}

void CMainDlg::OnExit() {
  // In this order: the worker goes before the database objects and before
  // the settings file is written.
  tray_->Delete();
  StopWorker();
  verification_.db.CloseAll();
  if (process_.USEHOOK) hookLib_.StopHook();
  // Hold and release codes are no longer taken.
  holdEventClosed_ = true;
  config::IniWrite(config::kSectionAutoInput, config::kStartHiddenKey, hiding_.ChosenHidden() ? config::kStartHiddenOn : "");
  // End the window with the cancel result.
  timer1_.stop();
  menu_.Hide();
  hide();
  ended_ = true;
  emit ended(2);
}

// ---------------------------------------------------------- notifications

void CMainDlg::HandleNotify(int kind, const std::string& tipText) { verification_.handler.OnScanNotify(kind, tipText); }

void CMainDlg::RestartTimer1() { timer1_.start(kTimer1Ms); }

void CMainDlg::OnTimer1() {
  timer1_.stop();
  info_.hide();
  if (deduct_) deduct_->SendPending();
}

bool CMainDlg::SendNotify(scan::ScanNotifyKind kind, const platform::ManualResetEvent& stop) {
  return RunOnThreadOf(
      this,
      [this, kind] {
        HandleNotify(kind);
        return true;
      },
      stop);
}

void CMainDlg::PostReaderState(bool open) {
  QMetaObject::invokeMethod(this, [this, open] { OnReaderState(open); }, Qt::QueuedConnection);
}

void CMainDlg::OnReaderState(bool open) {
  if (ended_ || trayText_.ReaderState() == open) return;
  const bool first = !trayText_.ReaderState().has_value();
  trayText_.SetReaderState(open);
  log::WriteLog(open ? kReaderBackLog : kReaderGoneLog, log::kLevelScanWorker);
  // A reader that is there from the start is nothing to tell.
  if (!(first && open)) tip_.ShowText(open ? kReaderBackTip : kReaderGoneTip, display::kTipShowMs);
  UpdateTrayTip();
}

// ------------------------------------------------------------------- tray

void CMainDlg::UpdateTrayTip() { tray_->ModifyTip(TrayToolTip()); }

void CMainDlg::PostTip(const std::string& text) {
  QMetaObject::invokeMethod(
      this, [this, text] { HandleNotify(scan::NotifyTip, text); }, Qt::QueuedConnection);
}

bool CMainDlg::SetClipboardText(const std::string& utf8, const platform::ManualResetEvent& stop) {
  return RunOnThreadOf(
      this, [served = pasteServed_, utf8] { return platform::SetServedClipboardText(utf8, served); }, stop);
}

bool CMainDlg::WaitPasteServed(int ms, const platform::ManualResetEvent& stop) {
  return platform::WaitServed(*pasteServed_, ms, stop);
}

bool CMainDlg::PreTranslateMessage(const platform::KeyDownMessage& msg) {
  if (!holdEventClosed_ && ctx_.ScanHoldEvent) {
    if (msg.key == scan::kHoldKeyCode) ctx_.ScanHoldEvent->Set();
    if (msg.key == scan::kReleaseKeyCode) ctx_.ScanHoldEvent->Reset();
  }
  return false;  // passed on unchanged
}

// ------------------------------------------------------------------ window

void CMainDlg::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  drag_.Pressed(*event);
}

void CMainDlg::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  drag_.Moved(*event);
}

void CMainDlg::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  drag_.Released(*event);
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) {
  OpenPopupAt(event->globalPos());
  event->accept();
}

void CMainDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  if (isMinimized()) {
    const QPixmap small = icon_.pixmap(16, 16);
    painter.drawPixmap((width() - small.width()) / 2, (height() - small.height()) / 2, small);
    return;
  }
  painter.drawPixmap((width() - bitmap_.width()) / 2, (height() - bitmap_.height()) / 2, bitmap_);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

void CMainDlg::closeEvent(QCloseEvent* event) {
  // Neither Escape nor a close request ends the program; only Exit does.
  event->ignore();
}

void CMainDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace varnok::app
