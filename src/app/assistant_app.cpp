#include "app/assistant_app.h"

#include <QApplication>
#include <QEventLoop>
#include <string>

#include "app/main_dlg.h"
#include "app/message_box.h"
#include "platform/beeper.h"
#include "platform/linux/alsa_beeper.h"
#include "platform/single_instance.h"
#include "platform/x11/xtest_key_injector.h"
#include "res/strings.h"
#include "scan/card_reader.h"

namespace varnok::app {

int CAssistantApp::Run(int argc, char** argv) {
  QApplication qapp(argc, argv);
  qapp.setApplicationName(QString::fromUtf8(res::kStr34023));
  // Hiding to the tray must not end the program; only Exit does.
  qapp.setQuitOnLastWindowClosed(false);
  platform::AlsaBeeper beeper;
  platform::SetBeeper(&beeper);
  InitInstance();
  platform::SetBeeper(nullptr);
  return 0;
}

bool CAssistantApp::InitInstance() {
  // The product name names the lock. A lock that cannot be had at all
  // (no folder to put it in) lets this copy run unguarded.
  const std::string name(res::kStr34023);
  if (platform::AcquireInstanceLock(name) == platform::InstanceLock::HeldElsewhere) {
    platform::CurrentBeeper().Beep(300, 300);
    ShowMessageBox(nullptr, res::kStr34035, BoxIcon::Information);
    return false;
  }

  platform::XTestKeyInjector injector;
  // Keys a run that was killed while typing left bound go back first.
  injector.RestoreLeftMapping();
  CMainDlg dlg(scan::TravikReader(), injector);
  if (dlg.OnInitDialog()) {
    QEventLoop loop;
    QObject::connect(&dlg, &CMainDlg::ended, &loop, [&loop](int result) { loop.exit(result); });
    dlg.ShowAfterInit();
    if (!dlg.Ended()) loop.exec();
  }
  return false;
}

}  // namespace varnok::app
