#include "platform/wine/wine_control_handle.h"

#include <xcb/xcb.h>

#include <cstdlib>

#include "platform/control_id.h"

namespace varnok::platform::wine {

int32_t PidOfXWindow(xcb_connection_t* c, uint64_t window) {
  if (!c || !window) return 0;
  static const char kName[] = "_NET_WM_PID";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  if (!atom) return 0;
  xcb_get_property_reply_t* prop = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window), atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  free(atom);
  int32_t pid = 0;
  if (prop && prop->format == 32 && xcb_get_property_value_length(prop) == 4)
    pid = *static_cast<const int32_t*>(xcb_get_property_value(prop));
  free(prop);
  return pid;
}

ForeignControl ToForeignControl(const WineControl& c, int32_t pid) {
  ForeignControl f;
  f.id = c.id;
  f.pid = pid;
  f.window = kWineWindowIndex;
  f.handle = MakeControlHandle({c.id, pid, kWineWindowIndex});
  f.roleName = c.className;
  f.text = c.text;
  f.depth = c.depth;
  f.x = c.x;
  f.y = c.y;
  f.width = c.width;
  f.height = c.height;
  return f;
}

bool IsWineHandle(intptr_t handle) {
  ControlHandleFields parts;
  return SplitControlHandle(handle, parts) && parts.window == kWineWindowIndex;
}

}  // namespace varnok::platform::wine
