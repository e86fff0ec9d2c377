#include "app/settings_flow.h"

#include <QApplication>

#include "app/main_dlg.h"
#include "platform/a11y/atspi_controls.h"
#include "platform/wine/wine_controls.h"
#include "platform/wine/wine_programs.h"
#include "settings/settings_dlg.h"

namespace varnok::app {
namespace {

// The charging program's controls for the drag-pick, over the accessibility
// bus (connected at the first drag), and a Wine program's from inside its
// prefix; they go with the dialog.
struct PickControls : QObject {
  explicit PickControls(QObject* dialog)
      : QObject(dialog), withWine(&atspi, platform::wine::FindWatcherExeForProgram(VARNOK_BIN_TO_LIB)) {}
  platform::a11y::AtspiForeignControls atspi;
  platform::wine::WineAwareControls withWine;
};

}  // namespace

void InstallSettingsDialog(CMainDlg& dlg) {
  dlg.runSettingsDialog = [&dlg](CMainDlg::SettingsDone done) {
    // Owned by the active window (the login dialog when it opens it), so it
    // stays above it.
    QWidget* owner = QApplication::activeModalWidget();
    auto* settings = new settings::CSettingsDlg(dlg.MessageBoxes(), dlg.Process().HookTargets, owner ? owner : &dlg);
    settings->setAttribute(Qt::WA_DeleteOnClose);
    settings->setWindowModality(Qt::ApplicationModal);
    settings->SetForeignControls(&(new PickControls(settings))->withWine);
    QObject::connect(settings, &QDialog::finished, &dlg, [done = std::move(done)](int result) {
      if (done) done(result == QDialog::Accepted);
    });
    settings->show();
  };
}

}  // namespace varnok::app
