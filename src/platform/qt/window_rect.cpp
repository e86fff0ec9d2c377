#include "platform/qt/window_rect.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

// After Qt's headers: Xlib's macros (Bool, Status) clash with them.
#include <X11/Xlib.h>

namespace varnok::platform {

QRect ScreenRect(const QWidget& window) {
  const QRect qt = window.frameGeometry();
  if (!window.testAttribute(Qt::WA_WState_Created)) return qt;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return qt;
  // The client area's top-left corner on the root window, then the frame
  // around it as Qt knows it.
  int x = 0, y = 0;
  ::Window child = 0;
  // The window handle's id: Qt makes a new X window when a window changes
  // its stay-on-top state, and the widget's own id then names the old one.
  const QWindow* handle = window.windowHandle();
  if (!handle || !handle->handle()) return qt;
  if (!XTranslateCoordinates(display, static_cast<::Window>(handle->winId()), DefaultRootWindow(display), 0, 0, &x,
                             &y, &child))
    return qt;
  const QRect client = window.geometry();
  return qt.translated(x - client.x(), y - client.y());
}

}  // namespace varnok::platform
