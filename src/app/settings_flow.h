#pragma once
// Puts the settings dialog behind the main window's seam, which the settings
// command, the login dialog's "配置" and the start-up login check all use.
namespace varnok::app {

class CMainDlg;

void InstallSettingsDialog(CMainDlg& dlg);

}  // namespace varnok::app
