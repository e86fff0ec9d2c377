#pragma once
// The state of the core keyboard that typing depends on: the group the
// layout's keys are looked up in, and Caps Lock, which would change the case
// of the letters for some programs (GTK) and is off while characters go.
#include <X11/Xlib.h>

#include "platform/key_injector.h"

namespace varnok::platform {

struct KeyboardState {
  bool known = false;
  int group = 0;
  bool capsLocked = false;
};

// The keyboard's state, asked of the server only when `steps` hold a
// printable key (it only matters for them: an Enter alone takes no round
// trip for it).
KeyboardState ReadKeyboardState(Display* display, const KeySequence& steps);

// Locks or unlocks Caps Lock, without a key event.
void LockCaps(Display* display, bool locked);

}  // namespace varnok::platform
