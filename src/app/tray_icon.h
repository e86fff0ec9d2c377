#pragma once
// The notification-area icon that stands in for the main window while it is
// hidden. Only a release of the right button on it is reported; other clicks
// on the icon do nothing.
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <memory>

class QSystemTrayIcon;

namespace varnok::app {

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  ~TrayIcon() override = default;
  // Puts the icon into the tray; false (and no icon) when the desktop has no
  // tray.
  virtual bool Add(const QIcon& icon, const QString& tip) = 0;
  // Takes it out again; false when it was not there.
  virtual bool Delete() = 0;
  // Changes the tip of a present icon; false when there is none.
  virtual bool ModifyTip(const QString& tip) = 0;
  virtual bool Present() const = 0;
  // Starts watching for a tray to appear (a session may start its panel after
  // us); trayAppeared is emitted once when one does, then the watch ends.
  virtual void WatchForTray() {}

 signals:
  // A tray has appeared since WatchForTray.
  void trayAppeared();
  // The right button was released over the icon, at this screen point.
  void rightButtonUp(const QPoint& globalPos);
};

// The desktop's tray through QSystemTrayIcon.
class QtTrayIcon : public TrayIcon {
  Q_OBJECT

 public:
  QtTrayIcon();
  ~QtTrayIcon() override;
  bool Add(const QIcon& icon, const QString& tip) override;
  bool Delete() override;
  bool ModifyTip(const QString& tip) override;
  bool Present() const override { return present_; }
  // Qt reports no change of the tray's availability, so it is looked at
  // every kTrayWatchMs while the watch runs.
  void WatchForTray() override;
  static constexpr int kTrayWatchMs = 1000;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  QTimer watch_;
  bool present_ = false;
  bool sawIconWindow_ = false;  // the icon is a window of ours that gets the mouse events
};

}  // namespace varnok::app
