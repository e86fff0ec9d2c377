#pragma once
// Puts the operator login behind the main window's start-up and switch-user
// seams: the login dialog, and the check that the login settings are there.
namespace varnok::app {

class CMainDlg;

void InstallOperatorLogin(CMainDlg& dlg);

}  // namespace varnok::app
