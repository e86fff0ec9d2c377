#include "app/window_guard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QWindow>

#include "platform/qt/window_rect.h"

namespace varnok::app {
namespace {

// Set on a box once its title's room is in its layout.
constexpr const char* kWidenedProperty = "varnokWidenedForTitle";

bool IsGuarded(QObject* o) {
  if (!o->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(o);
  return w->isWindow() && qobject_cast<QDialog*>(w) != nullptr;
}

// Above the floating window, which stays on top: a dialog shown under it
// would have its buttons hidden by our own picture. Set before the window
// is mapped, so the window manager takes it at the first showing.
void ShowAbove(QWidget& w) {
  if (w.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  w.overrideWindowFlags(w.windowFlags() | Qt::WindowStaysOnTopHint);
  if (QWindow* handle = w.windowHandle()) handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
}

}  // namespace

CWindowGuard::CWindowGuard(QApplication& app) : QObject(&app) { app.installEventFilter(this); }

bool CWindowGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::Show || type == QEvent::Resize) && IsGuarded(watched)) {
    auto* w = static_cast<QWidget*>(watched);
    if (type == QEvent::Show && !event->spontaneous()) {
      ShowAbove(*w);
      if (auto* box = qobject_cast<QMessageBox*>(w)) WidenForTitle(*box);
    }
    // A dialog places itself on the screen when it is shown; growing later
    // (a button appearing) keeps its top-left corner, so its far edges may
    // leave the screen. Moves are the operator's own and are left alone.
    if (type == QEvent::Resize && w->isVisible()) KeepOnScreen(*w);
  }
  return QObject::eventFilter(watched, event);
}

void KeepOnScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = platform::ScreenRect(window);
  int x = frame.x(), y = frame.y();
  if (frame.right() > area.right()) x = area.right() - frame.width() + 1;
  if (frame.bottom() > area.bottom()) y = area.bottom() - frame.height() + 1;
  if (x < area.left()) x = area.left();
  if (y < area.top()) y = area.top();
  if (x != frame.x() || y != frame.y()) window.move(x, y);
}

int TitleWidth(const QWidget& window) {
  // Title bars draw in a bold face of about the application's size.
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + kTitleBarAllowance;
}

void WidenForTitle(QMessageBox& box) {
  if (box.property(kWidenedProperty).toBool()) return;
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  box.setProperty(kWidenedProperty, true);
  // The box sizes itself to its layout's minimum: a spacer as wide as the
  // title across all columns holds it open.
  const QMargins m = grid->contentsMargins();
  const int width = TitleWidth(box) - m.left() - m.right();
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                std::max(1, grid->columnCount()));
}

}  // namespace varnok::app
