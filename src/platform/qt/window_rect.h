#pragma once
// Where a top-level window of ours really is on the screen. Qt's own idea can
// lag behind on X11: a window manager that places a new frameless window by
// moving the frame around it (openbox does) need not tell the window, and Qt
// then keeps the position it first heard of.
#include <QRect>

class QWidget;

namespace varnok::platform {

// The window's rectangle on the screen, frame included; asked of the X
// server on X11, Qt's frame geometry elsewhere.
QRect ScreenRect(const QWidget& window);

}  // namespace varnok::platform
