#include "display/x11_direct_paint.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace varnok::display {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Qt's own connection, to push out what it has queued (the map request).
xcb_connection_t* QtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Sends what is queued and waits until the server has handled it.
void Sync(xcb_connection_t* c) {
  if (!c) return;
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

X11DirectPaint::X11DirectPaint() = default;

X11DirectPaint::~X11DirectPaint() {
  if (conn_) xcb_disconnect(conn_);
}

bool X11DirectPaint::Usable() {
  if (!tried_) {
    tried_ = true;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && QtConnection()) {
      const char* display = std::getenv("DISPLAY");
      conn_ = xcb_connect(display, nullptr);
      if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
      }
    }
  }
  return conn_ != nullptr;
}

bool X11DirectPaint::Select(QWidget& w) {
  const auto id = static_cast<uint32_t>(w.winId());
  if (id == window_) return true;
  if (gc_) xcb_free_gc(conn_, gc_);
  gc_ = 0;
  window_ = 0;
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
  xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(conn_, id, XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* e = xcb_request_check(conn_, cookie)) {
    free(e);
    return false;
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, id), nullptr);
  if (!g) return false;
  depth_ = g->depth;
  free(g);
  gc_ = xcb_generate_id(conn_);
  xcb_create_gc(conn_, gc_, id, 0, nullptr);
  window_ = id;
  return true;
}

void X11DirectPaint::Drain() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) free(e);
}

void X11DirectPaint::Prepare(QWidget& w) {
  if (!Usable() || !Select(w)) return;
  // Whatever Qt has sent about the window so far (an earlier hide and show)
  // is handled by the server before our queue is emptied.
  Sync(QtConnection());
  Sync(conn_);
  Drain();
}

bool X11DirectPaint::Draw(QWidget& w) {
  // Only the common true-colour layout is drawn here: 24 bits in 32-bit
  // pixels, in the server's byte order as QImage keeps them.
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
  if ((depth_ != 24 && depth_ != 32) || lsb != littleEndian || w.devicePixelRatioF() != 1.0) return false;

  QImage image(w.size(), QImage::Format_RGB32);
  w.render(&image);  // the widget and its children, painted here and now
  const int width = image.width();
  const uint32_t stride = static_cast<uint32_t>(image.bytesPerLine());
  // Rows per request within the server's request size.
  const uint32_t maxBytes = xcb_get_maximum_request_length(conn_) * 4 - 64;
  int rows = static_cast<int>(maxBytes / stride);
  if (rows < 1) return false;
  for (int y = 0; y < image.height(); y += rows) {
    const int n = std::min(rows, image.height() - y);
    xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(n), 0, static_cast<int16_t>(y), 0, depth_, stride * static_cast<uint32_t>(n),
                  image.constScanLine(y));
  }
  Sync(conn_);  // on the screen before we return
  return true;
}

bool X11DirectPaint::PaintWhenExposed(QWidget& w, int maxMs, int quietMs) {
  if (!Usable() || !Select(w)) return false;
  if (xcb_connection_t* qt = QtConnection()) xcb_flush(qt);  // the map request goes out now
  const auto end = Clock::now() + std::chrono::milliseconds(maxMs);
  bool mapped = false;
  bool drawn = false;
  auto quietUntil = end;
  const int fd = xcb_get_file_descriptor(conn_);
  for (;;) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
      switch (e->response_type & 0x7F) {
        case XCB_MAP_NOTIFY:
          if (reinterpret_cast<xcb_map_notify_event_t*>(e)->window == window_) mapped = true;
          break;
        case XCB_UNMAP_NOTIFY:
          if (reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == window_) mapped = false;
          break;
        case XCB_EXPOSE: {
          auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
          // The last of a series of exposures: draw the whole window once.
          if (x->window == window_ && x->count == 0 && mapped) {
            if (Draw(w)) {
              drawn = true;
              quietUntil = std::min(end, Clock::now() + std::chrono::milliseconds(quietMs));
            }
          }
          break;
        }
        default:
          break;
      }
      free(e);
    }
    if (xcb_connection_has_error(conn_)) return drawn;
    const auto until = drawn ? quietUntil : end;
    const int wait = MsLeft(until);
    if (wait == 0) return drawn;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, wait);
  }
}

}  // namespace varnok::display
