#include "app/login_flow.h"

#include <QLineEdit>

#include "app/main_dlg.h"
#include "login/ensure_login_settings.h"
#include "login/login_dlg.h"

namespace varnok::app {

void InstallOperatorLogin(CMainDlg& dlg) {
  // The settings dialog as the main window has it when the login runs.
  auto settings = [&dlg] { return dlg.runSettingsDialog ? dlg.runSettingsDialog() : false; };
  dlg.ensureLoginSettings = [&dlg] {
    return login::EnsureLoginSettings(&dlg, dlg.runSettingsDialog) != login::EnsureResult::NoSettingsDialog;
  };
  dlg.runLoginDialog = [&dlg, settings](OperatorLogin& result) {
    login::CLoginDlg login(&dlg, settings);
    if (login.exec() != QDialog::Accepted) return LoginOutcome::Cancelled;
    if (!login.SuccessFlag()) return LoginOutcome::Failed;
    result.cardNo = login.OperatorCardNo();
    result.staffCode = login.CodeEdit()->text().toStdString();
    return LoginOutcome::Succeeded;
  };
}

}  // namespace varnok::app
