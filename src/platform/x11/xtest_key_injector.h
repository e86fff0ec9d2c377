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

  // Shift (16) and Ctrl (17) go down and up as the steps say. Any other
  // key's down is a press and an immediate release (a key left down would
  // autorepeat), its up is ignored. A symbol on the shifted level of the
  // current layout gets Shift. Modifiers still held at the end are released.
  // False when no display can be opened or it lacks XTEST.
  bool Execute(const KeySequence& steps) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnok::platform
