#include "app/tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstring>

namespace varnok::app {
namespace {
// On X11 (the XEmbed tray) Qt shows the icon in a small window of its own,
// which receives the raw mouse events. QSystemTrayIcon reports its clicks on
// the press; the release is only seen there.
bool IsTrayIconWindow(QObject* o) {
  return o && o->isWidgetType() && std::strcmp(o->metaObject()->className(), "QSystemTrayIconSys") == 0;
}
}  // namespace

QtTrayIcon::QtTrayIcon() {
  qApp->installEventFilter(this);
  watch_.setSingleShot(false);
  connect(&watch_, &QTimer::timeout, this, [this] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    watch_.stop();
    emit trayAppeared();
  });
}

void QtTrayIcon::WatchForTray() {
  if (!watch_.isActive()) watch_.start(kTrayWatchMs);
}

QtTrayIcon::~QtTrayIcon() {
  if (qApp) qApp->removeEventFilter(this);
}

bool QtTrayIcon::Add(const QIcon& icon, const QString& tip) {
  if (present_) return false;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  if (!icon_) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    // A tray that talks to us over D-Bus has no icon window: its context
    // request is the only right-button signal there is.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Context && !sawIconWindow_) emit rightButtonUp(QCursor::pos());
    });
  }
  icon_->setIcon(icon);
  icon_->setToolTip(tip);
  icon_->show();
  present_ = icon_->isVisible();
  return present_;
}

bool QtTrayIcon::Delete() {
  if (!present_) return false;
  icon_->hide();
  present_ = false;
  return true;
}

bool QtTrayIcon::ModifyTip(const QString& tip) {
  if (!present_) return false;
  icon_->setToolTip(tip);
  return true;
}

bool QtTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
       type == QEvent::MouseButtonDblClick) &&
      present_ && IsTrayIconWindow(watched)) {
    sawIconWindow_ = true;
    auto* me = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease && me->button() == Qt::RightButton)
      emit rightButtonUp(me->globalPosition().toPoint());
  }
  return TrayIcon::eventFilter(watched, event);
}

}  // namespace varnok::app
