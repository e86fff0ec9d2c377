#include "app/window_drag.h"

namespace varnok::app {

void WindowDrag::Pressed(const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton) return;
  dragging_ = true;
  window_.grabMouse();
}

void WindowDrag::Moved(const QMouseEvent& event) {
  if (!dragging_) return;
  const QPoint p = event.globalPosition().toPoint();
  window_.move(p.x() - window_.width() / 2, p.y() - window_.height() / 2);
}

void WindowDrag::Released(const QMouseEvent& event) {
  if (event.button() != Qt::LeftButton) return;
  if (QWidget::mouseGrabber() == &window_) window_.releaseMouse();
  dragging_ = false;
}

}  // namespace varnok::app
