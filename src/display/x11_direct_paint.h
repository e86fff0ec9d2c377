#pragma once
// Puts a shown top-level widget's pixels on the X server before the caller
// goes on, without turning Qt's event loop: a connection of its own waits for
// the window to be mapped and exposed, then the widget's rendering is drawn
// straight into the window. Nothing of the application (posted calls,
// timers, input) is dispatched meanwhile; Qt paints the window again itself
// when its loop next runs.
#include <cstdint>

class QWidget;
struct xcb_connection_t;

namespace varnok::display {

class X11DirectPaint {
 public:
  X11DirectPaint();
  ~X11DirectPaint();
  X11DirectPaint(const X11DirectPaint&) = delete;
  X11DirectPaint& operator=(const X11DirectPaint&) = delete;

  // False off X11 (the offscreen platform, Wayland), or when no connection
  // can be had; then the calls below do nothing.
  bool Usable();

  // Before `w` is shown: everything already sent about it is left behind, so
  // that only the coming map and exposure count.
  void Prepare(QWidget& w);
  // After w.show(): waits up to `maxMs` for the window to be mapped and
  // exposed, draws it, and goes on drawing each new exposure until none came
  // for `quietMs`. True when it was drawn at least once.
  bool PaintWhenExposed(QWidget& w, int maxMs, int quietMs);

 private:
  bool Select(QWidget& w);
  bool Draw(QWidget& w);
  void Drain();

  xcb_connection_t* conn_ = nullptr;
  bool tried_ = false;
  uint32_t window_ = 0;  // the window our events are selected on
  uint32_t gc_ = 0;
  uint8_t depth_ = 0;
};

}  // namespace varnok::display
