#include "app/settings_flow.h"

#include "app/main_dlg.h"
#include <QApplication>

#include "platform/a11y/atspi_controls.h"
#include "settings/settings_dlg.h"

namespace varnok::app {

void InstallSettingsDialog(CMainDlg& dlg) {
  dlg.runSettingsDialog = [&dlg] {
    // Owned by the active window (the login dialog when it opens it), so it
    // stays above it.
    QWidget* owner = QApplication::activeModalWidget();
    settings::CSettingsDlg settings(owner ? owner : &dlg);
    // The charging program's controls for the drag-pick, over the
    // accessibility bus (connected at the first drag).
    platform::a11y::AtspiForeignControls controls;
    settings.SetForeignControls(&controls);
    return settings.exec() == QDialog::Accepted;
  };
}

}  // namespace varnok::app
