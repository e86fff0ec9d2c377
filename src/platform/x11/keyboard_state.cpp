#include "platform/x11/keyboard_state.h"

#include <X11/XKBlib.h>

#include <algorithm>

namespace varnok::platform {

KeyboardState ReadKeyboardState(Display* display, const KeySequence& steps) {
  const bool printable = std::any_of(steps.begin(), steps.end(), [](const KeyStep& s) {
    return s.kind == KeyStep::Kind::Key && s.vk >= 0x20 && s.vk <= 0x7E;
  });
  XkbStateRec state{};
  KeyboardState out;
  out.known = printable && XkbGetState(display, XkbUseCoreKbd, &state) == Success;
  out.group = out.known ? state.group : 0;
  out.capsLocked = out.known && (state.locked_mods & LockMask) != 0;
  return out;
}

void LockCaps(Display* display, bool locked) {
  XkbLockModifiers(display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
}

}  // namespace varnok::platform
