#include "support/keymap_watch.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include <algorithm>

namespace varnok::test {

std::vector<unsigned long> KeymapSnapshot::Row(int keycode) const {
  const std::size_t at = static_cast<std::size_t>(keycode - minKeycode) * static_cast<std::size_t>(perKeycode);
  if (keycode < minKeycode || at + static_cast<std::size_t>(perKeycode) > syms.size()) return {};
  return {syms.begin() + static_cast<std::ptrdiff_t>(at), syms.begin() + static_cast<std::ptrdiff_t>(at + perKeycode)};
}

bool KeymapSnapshot::Empty(int keycode) const {
  const auto row = Row(keycode);
  return std::all_of(row.begin(), row.end(), [](unsigned long s) { return s == NoSymbol; });
}

KeymapSnapshot TakeKeymap(const std::string& display) {
  KeymapSnapshot snap;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return snap;
  int maxCode = 0;
  XDisplayKeycodes(d, &snap.minKeycode, &maxCode);
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(snap.minKeycode), maxCode - snap.minKeycode + 1,
                                     &snap.perKeycode);
  if (syms != nullptr) {
    snap.syms.assign(syms, syms + static_cast<std::ptrdiff_t>(maxCode - snap.minKeycode + 1) * snap.perKeycode);
    XFree(syms);
  }
  XCloseDisplay(d);
  return snap;
}

namespace {
int MaxKeycode(const KeymapSnapshot& s) {
  return s.perKeycode == 0 ? s.minKeycode - 1 : s.minKeycode + static_cast<int>(s.syms.size()) / s.perKeycode - 1;
}
// A row without the trailing NoSymbols (the width of a map may differ).
std::vector<unsigned long> Trimmed(std::vector<unsigned long> row) {
  while (!row.empty() && row.back() == NoSymbol) row.pop_back();
  return row;
}
}  // namespace

std::string LayoutKeysChanged(const KeymapSnapshot& before, const KeymapSnapshot& after) {
  for (int kc = before.minKeycode; kc <= MaxKeycode(before); ++kc) {
    if (before.Empty(kc)) continue;
    if (Trimmed(before.Row(kc)) != Trimmed(after.Row(kc))) return "keycode " + std::to_string(kc) + " changed";
  }
  return "";
}

std::vector<int> BoundSince(const KeymapSnapshot& before, const KeymapSnapshot& after) {
  std::vector<int> bound;
  for (int kc = before.minKeycode; kc <= MaxKeycode(before); ++kc)
    if (before.Empty(kc) && !after.Empty(kc)) bound.push_back(kc);
  return bound;
}

// A plain XCB connection: an Xlib one takes up the keyboard extension, and
// the server then tells it of a change in the extension's own events only.
MappingChanges::MappingChanges(const std::string& display) {
  auto* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return;
  }
  display_ = c;
}

MappingChanges::~MappingChanges() {
  if (display_ != nullptr) xcb_disconnect(static_cast<xcb_connection_t*>(display_));
}

int MappingChanges::Take() {
  auto* c = static_cast<xcb_connection_t*>(display_);
  if (c == nullptr) return -1;
  // A round trip: every event the server sent before it is in now.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  int changes = 0;
  int lastFirst = -1, lastCount = -1;
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
    if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
      const auto* notify = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
      // A change made through the keyboard extension is announced twice,
      // once for the core keyboard and once more as it comes back from the
      // keyboard device last typed on: the same keys twice in a row are one
      // change.
      const bool repeat = notify->first_keycode == lastFirst && notify->count == lastCount;
      if (notify->request == XCB_MAPPING_KEYBOARD && !repeat) ++changes;
      lastFirst = notify->request == XCB_MAPPING_KEYBOARD ? notify->first_keycode : -1;
      lastCount = notify->request == XCB_MAPPING_KEYBOARD ? notify->count : -1;
      ++announced_;
    }
    std::free(event);
  }
  return changes;
}

}  // namespace varnok::test
