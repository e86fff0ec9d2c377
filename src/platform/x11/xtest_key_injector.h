#pragma once
// Typing on an X server through the XTEST extension, into whichever window
// has the keyboard focus. The connection is its own, opened on first use.
#include <memory>
#include <string>

#include "platform/key_injector.h"

namespace varnok::platform {

class XTestKeyInjector : public KeyInjector {
 public:
  // `display` names the X display; empty means the DISPLAY variable.
  explicit XTestKeyInjector(std::string display = {});
  // Frees the keycodes it has bound.
  ~XTestKeyInjector() override;
  XTestKeyInjector(const XTestKeyInjector&) = delete;
  XTestKeyInjector& operator=(const XTestKeyInjector&) = delete;

  // Characters (letters, digits, space and the other printable ASCII
  // characters) arrive as text, whatever the layout and whether or not an
  // input method is running: each one goes as its Unicode symbol on a
  // keycode the layout gives no symbol, on its plain or its Shift level
  // (KeySlots). An input method has nothing to compose from such a key and
  // passes it on. A character stays bound once typed, for the next
  // identifiers, until the injector ends: typing changes the keyboard
  // mapping only for characters not bound yet, all of them in one change
  // (which also binds the usual characters, BindUsual, on the places still
  // free), and never waits for a receiver. Only an identifier with
  // more different characters than twice the spare keycodes takes more.
  // The keys bound are written down (KeymapRecordPath) before
  // they are bound, for RestoreLeftMapping. A layout switched meanwhile is
  // followed: the spare keycodes are found again. SIGTERM, SIGINT or SIGHUP
  // (when the program leaves them at their default) ends the program only
  // once the typing under way is done and the keys are free.
  //
  // Shift around a letter only chooses its case; no Shift key goes to the
  // server, so nothing sees a bare Shift tap (a character on a Shift level
  // goes with Shift latched for its one key event, no key press). A locked Caps Lock is
  // unlocked meanwhile (no key event) so that no program changes the case.
  //
  // While Ctrl is held the keys go as the layout's own keys, so shortcuts
  // (Ctrl+V) reach the program as shortcuts: Shift goes down and up as the
  // steps say, a symbol on the shifted level of the layout gets Shift. Enter
  // and keypad minus are always the layout's own keys. A non-modifier key's
  // down is a press and an immediate release (a key left down would
  // autorepeat), its up is ignored. Modifiers still held at the end are
  // released. False when no display can be opened or it lacks XTEST.
  bool Execute(const KeySequence& steps) override;

  // Binds the characters `steps` will type (as many as there are spare
  // keycodes for), in one mapping change, so that their typing changes the
  // mapping no more and the receivers have had the new mapping the longer.
  void Prepare(const KeySequence& steps) override;

  // Binds the characters identifiers are mostly made of (the digits, the
  // sign of a decimal serial number, the letters of hexadecimal and
  // identity-card numbers, then further capitals) on the levels of the spare
  // keycodes, plain ones first, as many as there are, in one mapping change, so that an
  // identifier of them changes the mapping not at all, not even the first
  // one. Call it at start, after RestoreLeftMapping. A layout switched later
  // is followed at once (a thread of the injector's own watches for it):
  // they are bound again on the spare keycodes of the new layout before the
  // next card.
  void BindUsual();

  // Frees the keycodes an earlier run of the program left bound because it
  // ended without freeing them (killed): those of the record that still
  // carry the symbol it says, in one mapping change. Call it at start, once this is the only
  // instance. The number of keys put back; -1 when the display cannot be
  // reached.
  int RestoreLeftMapping();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnok::platform
