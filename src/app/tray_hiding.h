#pragma once
// The main window hidden in the tray: by the hide command, at start-up when
// the settings ask for it (MinMain), and once a tray appears after a start
// that was to be hidden in a tray that was missing. The window is hidden
// only while the tray holds its icon, so it stays reachable.
#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "app/popup_menu.h"
#include "app/tray_icon.h"

namespace varnok::app {

class TrayHiding {
 public:
  // `hidden` is the window's Hidden setting, kept up to date here; the menu's
  // hide item follows it; the icon goes into the tray with `toolTip()`.
  TrayHiding(QWidget& window, TrayIcon& tray, CPopupMenu& menu, uint8_t& hidden, const QIcon& icon,
             std::function<QString()> toolTip)
      : window_(window), tray_(tray), menu_(menu), hidden_(hidden), icon_(icon), toolTip_(std::move(toolTip)) {}

  // At the end of the start-up: into the tray when the settings ask for it.
  // Without a tray the window stays, the choice is kept for Exit, and it
  // goes into the tray once one appears.
  void StartUp();
  // The window started hidden in the tray (it is not shown then).
  bool StartedHidden() const { return startedHidden_; }
  // The hide command: into the tray, or back out of it.
  void Toggle();
  // A tray has appeared while the window waited for one.
  void TrayAppeared();
  // What the operator chose, not what a missing tray forced.
  bool ChosenHidden() const { return hidden_ != 0 || hideWhenTrayAppears_; }

 private:
  bool IntoTray();

  QWidget& window_;
  TrayIcon& tray_;
  CPopupMenu& menu_;
  uint8_t& hidden_;
  const QIcon& icon_;
  std::function<QString()> toolTip_;
  bool startedHidden_ = false;
  bool hideWhenTrayAppears_ = false;  // MinMain asked for the tray, which was missing
};

}  // namespace varnok::app
