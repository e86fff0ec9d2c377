#pragma once
// The layout's own keys, sent through XTEST: the real modifiers, Enter,
// keypad minus, and characters typed while Ctrl is held (so that shortcuts
// reach the program as shortcuts).
#include <X11/Xlib.h>

namespace varnok::platform {

// One key event.
void SendKey(Display* display, KeyCode code, bool press);

// Puts the layout's modifier key `keysym` down or up unless `held` says it
// is so already; `held` follows.
void SetModifier(Display* display, KeySym keysym, bool& held, bool down);

// Presses and releases the layout's key for the virtual-key code `vk` in
// keyboard group `group`. A printable symbol that sits on a shifted level
// gets Shift (and AltGr) around it, unless Shift is down already
// (`shiftDown`). Nothing when the layout has no key for it.
void TapLayoutKey(Display* display, int vk, int group, bool shiftDown);

}  // namespace varnok::platform
