#pragma once
// Binding characters on the spare keycodes of the server's keyboard map:
// which keycodes are spare on the layout as it is now (KeySlots keeps what
// sits where), the mapping changes that bind and free them, each written
// down first (keymap_record), and freeing what a killed run left bound.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/x11/key_slots.h"
#include "platform/x11/keymap_record.h"

namespace varnok::platform {

class KeyBinder {
 public:
  // Works on `display`, whose XKB events start at `xkbEventBase` and
  // include the keyboard and map notifications.
  void Attach(Display* display, int xkbEventBase);

  KeySlots& slots() { return slots_; }
  // Whether the slots reflect the server's map.
  bool LayoutKnown() const { return layoutKnown_; }

  // Takes in keyboard-mapping changes that reached the server before now.
  // `ownChange`: they are all of a change the table already knows.
  void DrainEvents(bool ownChange = false);
  // Takes in the notifications that have come in so far.
  void TakeEvents(bool ownChange = false);

  // Reads the layout again when a change of it came in (DrainEvents took
  // the notifications in).
  void KnowLayout();

  // Binds every one of `needed` that is not bound yet, and in the same
  // change the characters identifiers are mostly made of (UsualCharacters)
  // on the places still free, so that later identifiers seldom need a
  // change at all. A layout switched just before leaves the plan short:
  // once more with the keycodes as they are now.
  void BindAll(const std::vector<unsigned long>& needed);

  // Binds as many of the usual characters as there are places free.
  void BindUsual();

  // Empties every keycode bound and removes the record.
  void FreeAll();

  // Frees the keycodes of the record that still carry what it says, in one
  // mapping change, and removes the record: the number of keys put back.
  int RestoreLeft();

 private:
  bool StillOurs(XkbDescPtr xkb, int keycode) const;
  void TakeLayout(XkbDescPtr xkb);
  std::vector<BoundKey> SetInMap(XkbDescPtr xkb, const std::vector<BoundKey>& changes, int& lo, int& hi) const;
  std::vector<BoundKey> ChangeKeys(const std::vector<BoundKey>& changes);
  bool Bind(const std::vector<BoundKey>& plan);
  std::vector<BoundKey> Free(std::vector<BoundKey> keys);

  Display* display_ = nullptr;
  int xkbEventBase_ = -1;
  std::string recordPath_;
  KeySlots slots_;
  bool layoutKnown_ = false;  // slots_ reflect the server's map
};

}  // namespace varnok::platform
