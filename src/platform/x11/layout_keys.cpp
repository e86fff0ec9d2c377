#include "platform/x11/layout_keys.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/key_injector.h"

namespace varnok::platform {

namespace {

struct KeyTarget {
  KeySym keysym = NoSymbol;
  bool shiftByLayout = false;  // add Shift when the symbol sits on the shifted level
};

// The layout's symbol a virtual-key code stands for.
KeyTarget Resolve(int vk) {
  switch (vk) {
    case VkReturn:
      return {XK_Return, false};
    case VkSubtract:
      return {XK_KP_Subtract, false};
    default:
      break;
  }
  if (vk >= 'A' && vk <= 'Z') return {static_cast<KeySym>(XK_a + (vk - 'A')), false};
  if (vk >= 'a' && vk <= 'z') return {static_cast<KeySym>(vk), false};
  // Latin-1 keysyms equal the ASCII codes of the printable characters.
  if (vk >= 0x20 && vk <= 0x7E) return {static_cast<KeySym>(vk), true};
  return {};
}

// The key that gives `keysym` in `group` with the fewest modifiers, and
// its level: 0 plain, 1 with Shift, 2 with AltGr, 3 with both.
bool FindKey(Display* display, KeySym keysym, int group, KeyCode& code, int& level) {
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(display, &minCode, &maxCode);
  for (int lv = 0; lv < 4; ++lv) {
    for (int kc = minCode; kc <= maxCode; ++kc) {
      if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(kc), group, lv) == keysym) {
        code = static_cast<KeyCode>(kc);
        level = lv;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void SendKey(Display* display, KeyCode code, bool press) {
  XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
}

void SetModifier(Display* display, KeySym keysym, bool& held, bool down) {
  if (held == down) return;
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return;
  SendKey(display, code, down);
  held = down;
}

void TapLayoutKey(Display* display, int vk, int group, bool shiftDown) {
  const KeyTarget target = Resolve(vk);
  if (target.keysym == NoSymbol) return;
  KeyCode code = XKeysymToKeycode(display, target.keysym);
  if (code == 0) return;  // the layout has no key for it
  bool addShift = false;
  bool addLevel3 = false;
  const KeyCode level3 = XKeysymToKeycode(display, XK_ISO_Level3_Shift);
  if (target.shiftByLayout && !shiftDown) {
    KeyCode found = 0;
    int level = 0;
    // A symbol behind AltGr is only reachable when the layout has that
    // key; otherwise the key goes as it is.
    if (FindKey(display, target.keysym, group, found, level) && (level < 2 || level3 != 0)) {
      code = found;
      addShift = level == 1 || level == 3;
      addLevel3 = level >= 2;
    }
  }
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (addShift && shift != 0) SendKey(display, shift, true);
  if (addLevel3) SendKey(display, level3, true);
  SendKey(display, code, true);
  SendKey(display, code, false);
  if (addLevel3) SendKey(display, level3, false);
  if (addShift && shift != 0) SendKey(display, shift, false);
}

}  // namespace varnok::platform
