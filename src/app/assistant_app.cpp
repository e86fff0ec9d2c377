#include "app/assistant_app.h"

#include <QApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "app/login_flow.h"
#include "app/settings_flow.h"
#include "app/qt_translations.h"
#include "app/window_guard.h"

#include "app/main_dlg.h"
#include "app/message_box.h"
#include "platform/beeper.h"
#include "platform/display_check.h"
#include "platform/linux/alsa_beeper.h"
#include "platform/qt/qt_boxes.h"
#include "platform/reader/card_reader.h"
#include "platform/single_instance.h"
#include "platform/x11/xtest_key_injector.h"
#include "res/strings.h"
#include "varnok_version.h"

namespace varnok::app {

int CAssistantApp::Run(int argc, char** argv) {
  // Help, version and usage errors need no display; without a reachable one
  // the program says so in a line and leaves before anything is created.
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.exitNow) return *commandLine.exitNow;
  if (!commandLine.display.empty()) setenv("DISPLAY", commandLine.display.c_str(), 1);
  std::string noDisplay;
  if (!platform::DisplayReachable(commandLine.display, noDisplay)) {
    std::fprintf(stderr, "varnok: %s\n", noDisplay.c_str());
    return kExitNoDisplay;
  }
  // Qt sees no option: the command line has been handled above.
  static int qtArgc = 1;
  QApplication qapp(qtArgc, argv);
  qapp.setApplicationName(QString::fromUtf8(res::kProductName));
  qapp.setApplicationVersion(QStringLiteral(VARNOK_VERSION));
  LoadQtTranslations(qapp);
  new CWindowGuard(qapp);  // owned by the application
  // Hiding to the tray must not end the program; only Exit does.
  qapp.setQuitOnLastWindowClosed(false);
  platform::AlsaBeeper beeper;
  InitInstance(beeper);
  return 0;
}

bool CAssistantApp::InitInstance(platform::Beeper& beeper) {
  // The product name names the lock. A lock that cannot be had at all
  // (no folder to put it in) lets this copy run unguarded.
  const std::string name(res::kProductName);
  platform::QtBoxes boxes;
  // The program's one event loop runs from here until the main window has
  // ended (or, for a second copy, until its box is closed).
  QEventLoop loop;
  if (platform::AcquireInstanceLock(name) == platform::InstanceLock::HeldElsewhere) {
    beeper.Beep(300, 300);
    ShowMessageBox(boxes, nullptr, res::kAlreadyRunning, BoxIcon::Information, [&loop] { loop.exit(0); });
    loop.exec();
    return false;
  }

  platform::XTestKeyInjector injector;
  // Keys a run that was killed while typing left bound go back first.
  injector.RestoreLeftMapping();
  // The usual characters are bound once now, so that a card made of them
  // changes no keyboard mapping while it is typed.
  injector.BindUsual();
  CMainDlg dlg(platform::TravikReader(), injector, boxes, beeper);
  InstallSettingsDialog(dlg);
  InstallOperatorLogin(dlg);
  QObject::connect(&dlg, &CMainDlg::ended, &loop, [&loop](int result) { loop.exit(result); });
  // A start-up login shows its dialog on this loop; the window comes up
  // once it has let the operator in.
  dlg.OnInitDialog([&dlg](bool up) {
    if (up) dlg.ShowAfterInit();
  });
  if (!dlg.Ended()) loop.exec();
  return false;
}

}  // namespace varnok::app
