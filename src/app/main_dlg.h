#pragma once
// The main window: a small floating picture that stays on top, can be
// dragged anywhere and carries the program's menu; a tray icon that stands
// in for it while it is hidden. It owns every other window, the libraries
// loaded at run time, the identity database, the scan worker and its
// context, brings them up in a fixed order and takes them down on Exit.
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/app_lookups.h"
#include "app/deduct_wiring.h"
#include "app/deduction_switch.h"
#include "app/libraries.h"
#include "app/main_window_state.h"
#include "app/output_switch.h"
#include "app/popup_menu.h"
#include "app/startup_login.h"
#include "app/tray_hiding.h"
#include "app/tray_icon.h"
#include "app/tray_text.h"
#include "app/verification.h"
#include "app/window_drag.h"
#include "app/worker_runner.h"
#include "config/settings.h"
#include "display/info_dlg.h"
#include "display/tip_dlg.h"
#include "platform/boxes.h"
#include "platform/beeper.h"
#include "platform/event.h"
#include "platform/key_injector.h"
#include "platform/qt/window_messages.h"
#include "platform/reader/card_reader.h"
#include "scan/customer_record.h"
#include "scan/notify.h"
#include "scan/scan_worker.h"
#include "scan/worker_context.h"
#include "verify/dispatcher.h"
#include "verify/identity_db.h"
#include "verify/login_retry.h"

class QAction;

namespace varnok::app {

class CAboutDlg;

// Window size: 32 x 32 dialog units of client area (48 pixels) and a
// one-pixel border.
inline constexpr int kMainClientSize = 48;
inline constexpr int kMainWindowSize = kMainClientSize + 2;
inline constexpr int kTimer1Ms = 3500;

class CMainDlg : public QWidget,
                 public scan::ScanNotifyTarget,
                 public platform::MessageTarget,
                 private MainWindowState {
  Q_OBJECT

 public:
  // The worker polls `reader` and types through `injector`; the window and
  // its dialogs show their message boxes through `boxes`; every part beeps
  // on `beeper`; `tray` is the desktop's tray (a QtTrayIcon when null); the
  // identity database's background log-ins run on `retryTimers` (QTimers
  // when empty). Constructing loads the hook and web-service libraries
  // (boxes on failure).
  CMainDlg(platform::CardReader& reader, platform::KeyInjector& injector, platform::Boxes& boxes,
           platform::Beeper& beeper, std::unique_ptr<TrayIcon> tray = nullptr, verify::RetryTimerFactory retryTimers = {});
  ~CMainDlg() override;

  // Brings everything up in order. The boxes shown so far (a library that
  // did not load) and a start-up login hold the rest of it until the
  // operator has closed or answered them: `done` runs once the window is up
  // (true) or the login was cancelled (false, Exit has run then); at once
  // when there is nothing to wait for.
  void OnInitDialog(std::function<void(bool up)> done);
  // Shows the window after a successful initialisation, unless it starts
  // hidden in the tray.
  void ShowAfterInit();

  // Runs a menu command by its id (res::kIdOutput ... res::kIdExit).
  void OnCommand(int id);
  // Opens the popup menu with its bottom-left corner at `globalPos`.
  void OpenPopupAt(const QPoint& globalPos) { menu_.PopupAt(globalPos); }

  // Menu state, by item id.
  QMenu* PopupMenu() const { return menu_.Menu(); }
  QAction* MenuAction(int id) const { return menu_.Action(id); }
  bool MenuChecked(int id) const { return menu_.Checked(id); }
  bool MenuEnabled(int id) const { return menu_.Enabled(id); }

  // scan::ScanNotifyTarget (worker thread).
  bool SendNotify(scan::ScanNotifyKind kind, const platform::ManualResetEvent& stop) override;
  void PostTip(const std::string& text) override;
  void PostReaderState(bool open) override;
  bool SetClipboardText(const std::string& utf8, const platform::ManualResetEvent& stop) override;
  bool WaitPasteServed(int ms, const platform::ManualResetEvent& stop) override;

  // platform::MessageTarget: the hold and release key codes set and reset
  // ScanHoldEvent; every message is passed on.
  bool PreTranslateMessage(const platform::KeyDownMessage& msg) override;
  platform::WindowHandle Handle() const { return registration_.handle(); }

  // State, for the program's other parts and for tests.
  scan::WorkerContext& Context() { return ctx_; }
  const config::MainWindowSettings& Settings() const { return main_; }
  // The customer on the card being handled, and the settings of the whole
  // program (USEHOOK, TermID, the watched buttons).
  scan::CustomerRecord& Record() { return record_; }
  config::ProcessSettings& Process() { return process_; }
  bool IsHiddenInTray() const { return main_.Hidden != 0; }
  bool Dragging() const { return drag_.Dragging(); }
  bool ModalBusy() const { return modalBusy_ != 0; }
  int32_t OperatorCardNo() const { return trayText_.OperatorCardNo(); }
  // The staff code of the logged-in operator; empty before the first login.
  const std::string& OperatorCode() const { return trayText_.OperatorCode(); }
  // "代码 (卡号 N)" of the logged-in operator, or "未登录".
  std::string OperatorText() const { return trayText_.OperatorText(); }
  // The reader's state as the worker last reported it; unset before its first
  // report.
  std::optional<bool> ReaderState() const { return trayText_.ReaderState(); }
  bool WorkerRunning() const { return worker_.Running(); }
  bool Ended() const { return ended_; }
  platform::ManualResetEvent& DeductionActiveEvent() { return deduction_.Active(); }
  display::CInfoDlg& InfoWindow() { return info_; }
  display::CTipDlg& TipWindow() { return tip_; }
  TrayIcon& Tray() { return *tray_; }
  // The tray tip's headline ("Varnok", or how the last switch user went)
  // and the whole tooltip: the headline, the operator and the reader's state.
  const QString& TrayTip() const { return trayText_.Headline(); }
  QString TrayToolTip() const { return trayText_.ToolTip(main_.LOGIN != 0); }
  CKeyHookLib& KeyHookLib() { return hookLib_; }
  CWebServiceLib& WebServiceLib() { return webLib_; }
  const QTimer& Timer1() const { return timer1_; }
  bool WorkerStartPending() const { return worker_.StartPending(); }
  // The identity database's connection.
  verify::CIdentityDb& IdentityDb() { return verification_.db; }
  // The deduction dialog and its journal; null before OnInitDialog.
  CDeductWiring* Deduction() { return deduct_.get(); }

  // The dialogs that later parts of the program put behind the switch-user,
  // settings and start-up login commands. Each opens its dialog and returns;
  // its answer comes through the function it is given. Unset: the settings
  // dialog ends without OK, and the login is unavailable.
  using SettingsDone = std::function<void(bool saved)>;
  std::function<void(SettingsDone done)> runSettingsDialog;
  // `login` says who logged in on success.
  using LoginDone = app::LoginDone;
  RunLoginDialog runLoginDialog;
  // Run before the first start-up login: `done(false)` when the start-up
  // must end (the login settings are missing and cannot be set). Unset:
  // nothing to do.
  EnsureLoginSettings ensureLoginSettings;

  // The message boxes of the window and its dialogs.
  platform::Boxes& MessageBoxes() { return boxes_; }

 signals:
  // The Exit command has ended the window (the cancel result, 2).
  void ended(int result);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Set once another program has fetched the clipboard text last set.
  const std::shared_ptr<platform::ManualResetEvent> pasteServed_ = std::make_shared<platform::ManualResetEvent>();

  void SetChecked(int id, bool checked) { menu_.SetChecked(id, checked); }
  void RefreshMenu();
  // Whether customers are verified against the identity database: only then
  // do start-up, a settings save and the menu connect.
  bool DbVerificationOn() const { return (ctx_.Settings.DBConfirm & config::kConfirmDb) != 0; }
  void LoadSettings();
  // The start-up from the login on; `done` as for OnInitDialog.
  void StartupLogin(std::function<void(bool up)> done);
  void FinishInit(const std::function<void(bool up)>& done);
  bool StartWorker();
  void StopWorker();
  void RestartTimer1();
  void OnTimer1();
  // A start tried again (after the earlier thread has left) went through.
  void OnWorkerRestarted();

  void OnOutput();
  void OnHideShow();
  void OnDeduction();
  // The two branches of the deduction command.
  void StartMonitoring();
  void PauseMonitoring();
  void OnSwitchUser();
  void SwitchUserAnswered(LoginOutcome outcome, const OperatorLogin& login, bool outputOff);
  void OnSettings();
  void SettingsClosed(bool saved, bool outputOff);
  void OnConnectDb();
  void OnAbout();
  void OnExit();
  // A tray appeared after a start that was to be hidden in it.
  void OnTrayAppeared();
  // The worker's report of the reader: said once per change.
  void OnReaderState(bool open);
  void UpdateTrayTip();

  // Runs the dispatcher for one notification on this (the user-interface)
  // thread.
  void HandleNotify(int kind, const std::string& tipText = {});

  // Members in the order of their construction; each refers only to the
  // state of the base and to members before it.
  TrayText trayText_;
  int32_t modalBusy_ = 0;
  bool switchingUser_ = false;  // the switch-user login is open
  QPointer<CAboutDlg> about_;   // while the About box is open
  Verification verification_;
  CWorkerRunner worker_;
  OutputSwitch output_{ctx_};
  QIcon icon_;
  QPixmap bitmap_;
  std::unique_ptr<TrayIcon> tray_;
  CPopupMenu menu_;
  WindowDrag drag_{*this};
  TrayHiding hiding_{*this, *tray_, menu_, main_.Hidden, icon_, [this] { return TrayToolTip(); }};
  bool holdEventClosed_ = false;
  bool ended_ = false;
  bool initialised_ = false;  // OnInitDialog has run to its end
  QTimer timer1_;
  platform::WindowRegistration registration_;
  platform::CardReader* reader_ = nullptr;  // the deduction dialog reads and debits on it
  std::unique_ptr<CDeductWiring> deduct_;
  // The deduction command; its look for the watched buttons ends before the
  // window goes.
  CDeductionSwitch deduction_{this, hookLib_, beeper_, process_,
                              [this] { return deduct_ ? &deduct_->Dialog() : nullptr; }};
};

}  // namespace varnok::app
