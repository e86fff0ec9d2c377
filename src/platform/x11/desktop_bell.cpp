#include "platform/x11/desktop_bell.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace varnok::platform {

bool RingDesktopBell(const std::string& display) {
  // A connection per ring: rings are rare, and a kept one could outlive its
  // server.
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (d == nullptr) return false;
  // Through XKB where the server has it, so that a desktop listening for
  // bell events plays its own sound; the core bell otherwise.
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor) || !XkbBell(d, None, 0, None)) XBell(d, 0);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace varnok::platform
