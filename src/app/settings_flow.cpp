#include "app/settings_flow.h"

#include "app/main_dlg.h"
#include <QApplication>

#include "platform/a11y/atspi_controls.h"
#include "platform/wine/wine_controls.h"
#include "platform/wine/wine_programs.h"
#include "settings/settings_dlg.h"

namespace varnok::app {

void InstallSettingsDialog(CMainDlg& dlg) {
  dlg.runSettingsDialog = [&dlg] {
    // Owned by the active window (the login dialog when it opens it), so it
    // stays above it.
    QWidget* owner = QApplication::activeModalWidget();
    settings::CSettingsDlg settings(dlg.Process().HookTargets, owner ? owner : &dlg);
    // The charging program's controls for the drag-pick, over the
    // accessibility bus (connected at the first drag), and a Wine
    // program's from inside its prefix.
    platform::a11y::AtspiForeignControls controls;
    platform::wine::WineAwareControls withWine(&controls,
                                               platform::wine::FindWatcherExeForProgram(VARNOK_BIN_TO_LIB));
    settings.SetForeignControls(&withWine);
    return settings.exec() == QDialog::Accepted;
  };
}

}  // namespace varnok::app
