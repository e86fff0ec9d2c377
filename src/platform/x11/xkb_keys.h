#pragma once
// What a keycode carries in the server's XKB map, and giving it other
// symbols, for the keys the injector binds: one group, a character on the
// plain level and one on the Shift level at most.
#include <X11/XKBlib.h>

#include "platform/x11/key_slots.h"

namespace varnok::platform {

// The core keyboard's map. A change of it reaches every keyboard device
// (the XTEST one and the real ones): whichever device last sent a key,
// the map the receivers read has the characters bound.
XkbDescPtr GetCoreMap(Display* display);

// Whether `keycode` carries no symbol at all.
bool CarriesNothing(XkbDescPtr xkb, int keycode);

// What `keycode` carries on its plain and Shift levels, when it is a key
// the way SetKey makes them (one group, nothing on any further level).
bool LevelsOf(XkbDescPtr xkb, int keycode, KeySlots::Levels& levels);

// Gives `keycode` the symbols `levels` in `xkb`: none, one on every
// level, or two (the two-level type: the second with Shift).
bool SetKey(XkbDescPtr xkb, int keycode, const KeySlots::Levels& levels);

// Sends the symbols of keycodes [lo, hi] of `xkb` to the server, in one
// request, so every client re-reads the map once.
bool SendKeySyms(Display* display, XkbDescPtr xkb, int lo, int hi);

}  // namespace varnok::platform
