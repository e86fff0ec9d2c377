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
  ~XTestKeyInjector() override;
  XTestKeyInjector(const XTestKeyInjector&) = delete;
  XTestKeyInjector& operator=(const XTestKeyInjector&) = delete;

  // Characters (letters, digits, space and the other printable ASCII
  // characters) arrive as text, whatever the layout and whether or not an
  // input method is running: each one goes as its Unicode symbol, bound for
  // the moment of typing to a keycode that has no symbol of its own. An
  // input method has nothing to compose from such a key and passes it on.
  // Shift around a letter only chooses its case; no Shift key goes to the
  // server, so nothing sees a bare Shift tap. A locked Caps Lock is
  // unlocked meanwhile (no key event) so that no program changes the case. The bound keycodes are freed
  // again before Execute returns, once the receivers have had time to read
  // them (a settle time after the last one), and are written down meanwhile
  // (KeymapRecordPath) for RestoreLeftMapping. SIGTERM, SIGINT or SIGHUP
  // arriving meanwhile (when the program leaves them at their default) ends
  // the program only once they are free again.
  //
  // While Ctrl is held the keys go as the layout's own keys, so shortcuts
  // (Ctrl+V) reach the program as shortcuts: Shift goes down and up as the
  // steps say, a symbol on the shifted level of the layout gets Shift. Enter
  // and keypad minus are always the layout's own keys. A non-modifier key's
  // down is a press and an immediate release (a key left down would
  // autorepeat), its up is ignored. Modifiers still held at the end are
  // released. False when no display can be opened or it lacks XTEST.
  bool Execute(const KeySequence& steps) override;

  // Frees the keycodes an earlier run of the program left bound because it
  // ended in the middle of typing (killed): those of the record that still
  // carry the symbol it says. Call it at start, once this is the only
  // instance. The number of keys put back; -1 when the display cannot be
  // reached.
  int RestoreLeftMapping();

  // How long bound keycodes stay after the last key typed on them.
  static constexpr int kSettleMs = 150;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnok::platform
