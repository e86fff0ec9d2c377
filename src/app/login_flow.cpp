#include "app/login_flow.h"

#include <QLineEdit>

#include "app/main_dlg.h"
#include "login/ensure_login_settings.h"
#include "login/login_dlg.h"

namespace varnok::app {

void InstallOperatorLogin(CMainDlg& dlg) {
  // The settings dialog as the main window has it when the login runs; the
  // login does not wait for it.
  auto settings = [&dlg] {
    if (dlg.runSettingsDialog) dlg.runSettingsDialog([](bool) {});
  };
  dlg.ensureLoginSettings = [&dlg](std::function<void(bool goOn)> done) {
    login::EnsureLoginSettings(dlg.MessageBoxes(), &dlg, dlg.runSettingsDialog,
                               [done = std::move(done)](login::EnsureResult result) {
                                 done(result != login::EnsureResult::NoSettingsDialog);
                               });
  };
  dlg.runLoginDialog = [&dlg, settings](CMainDlg::LoginDone done) {
    auto* login = new login::CLoginDlg(&dlg, dlg.MessageBoxes(), settings);
    login->setAttribute(Qt::WA_DeleteOnClose);
    login->setWindowModality(Qt::ApplicationModal);
    QObject::connect(login, &QDialog::finished, &dlg, [login, done = std::move(done)](int result) {
      OperatorLogin who;
      LoginOutcome outcome = LoginOutcome::Cancelled;
      if (result == QDialog::Accepted) {
        outcome = login->SuccessFlag() ? LoginOutcome::Succeeded : LoginOutcome::Failed;
        who.cardNo = login->OperatorCardNo();
        who.staffCode = login->CodeEdit()->text().toStdString();
      }
      done(outcome, who);
    });
    login->show();
  };
}

}  // namespace varnok::app
