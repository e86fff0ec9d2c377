#pragma once
// Dragging the floating window: while the left button that went down on it
// is held, the window has the mouse and its centre follows the pointer.
#include <QMouseEvent>
#include <QWidget>

namespace varnok::app {

class WindowDrag {
 public:
  explicit WindowDrag(QWidget& window) : window_(window) {}

  // The window's own mouse events, after QWidget has seen them.
  void Pressed(const QMouseEvent& event);
  void Moved(const QMouseEvent& event);
  void Released(const QMouseEvent& event);

  bool Dragging() const { return dragging_; }

 private:
  QWidget& window_;
  bool dragging_ = false;
};

}  // namespace varnok::app
