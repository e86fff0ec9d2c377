#include "app/settings_flow.h"

#include "app/main_dlg.h"
#include <QApplication>

#include "settings/settings_dlg.h"

namespace varnok::app {

void InstallSettingsDialog(CMainDlg& dlg) {
  dlg.runSettingsDialog = [&dlg] {
    // Owned by the active window (the login dialog when it opens it), so it
    // stays above it.
    QWidget* owner = QApplication::activeModalWidget();
    settings::CSettingsDlg settings(owner ? owner : &dlg);
    return settings.exec() == QDialog::Accepted;
  };
}

}  // namespace varnok::app
