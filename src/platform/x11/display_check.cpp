#include "platform/display_check.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace varnok::platform {

bool DisplayReachable(const std::string& display, std::string& reason) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0) return true;
  const char* env = std::getenv("DISPLAY");
  const std::string name = !display.empty() ? display : (env ? env : "");
  if (name.empty()) {
    reason = "no display: DISPLAY is not set (Varnok runs in an X11 desktop session)";
    return false;
  }
  Display* d = XOpenDisplay(name.c_str());
  if (!d) {
    reason = "cannot open the display " + name + " (no X server can be reached there)";
    return false;
  }
  XCloseDisplay(d);
  return true;
}

}  // namespace varnok::platform
