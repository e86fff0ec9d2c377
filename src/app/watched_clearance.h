#pragma once
// Keeps the floating window off the charging program's watched buttons: a
// click on a button under it would reach Varnok instead, and no charge
// would be watched. When monitoring starts the buttons are looked for on
// the accessibility bus (on a thread of their own: a walk of every
// program's windows can take a while) and the window is moved clear of them.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>
#include <thread>
#include <vector>

#include "config/settings.h"

namespace varnok::app {

// Where to put `window` (its top-left) so that it covers none of
// `buttons`, within `screen`, as near as can be; nothing when it covers none
// now or no place is clear.
std::optional<QPoint> PlaceClear(const QRect& window, const std::vector<QRect>& buttons, const QRect& screen);

class WatchedClearance {
 public:
  explicit WatchedClearance(QWidget* window) : window_(window) {}
  ~WatchedClearance();
  WatchedClearance(const WatchedClearance&) = delete;
  WatchedClearance& operator=(const WatchedClearance&) = delete;

  // Looks for the buttons of the entries in use and moves the window clear
  // of them (later, on the window's thread). A look still running is let
  // finish first.
  void Check(const config::HookTargetTable& table);

 private:
  QPointer<QWidget> window_;
  std::thread look_;
};

}  // namespace varnok::app
