#include "platform/x11/xtest_key_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace varnok::platform {

namespace {

struct KeyTarget {
  KeySym keysym = NoSymbol;
  bool shiftByLayout = false;  // add Shift when the symbol sits on the shifted level
};

// The symbol a virtual-key code stands for.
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

}  // namespace

struct XTestKeyInjector::Impl {
  std::string name;
  std::mutex mutex;
  Display* display = nullptr;
  bool shiftDown = false;
  bool controlDown = false;

  bool EnsureOpen() {
    if (display != nullptr) return true;
    static std::once_flag threadsOnce;
    std::call_once(threadsOnce, [] { XInitThreads(); });
    display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return false;
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
      XCloseDisplay(display);
      display = nullptr;
      return false;
    }
    return true;
  }

  // Takes in keyboard-mapping changes that arrived since the last sequence.
  void DrainEvents() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
  }

  int CurrentGroup() {
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return 0;
    return state.group;
  }

  void Send(KeyCode code, bool press) { XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime); }

  void Modifier(KeySym keysym, bool& held, bool down) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0 || held == down) return;
    Send(code, down);
    held = down;
  }

  // The key that gives `keysym` in `group` with the fewest modifiers, and
  // its level: 0 plain, 1 with Shift, 2 with AltGr, 3 with both.
  bool FindKey(KeySym keysym, int group, KeyCode& code, int& level) {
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

  void Tap(int vk, int group) {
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
      if (FindKey(target.keysym, group, found, level) && (level < 2 || level3 != 0)) {
        code = found;
        addShift = level == 1 || level == 3;
        addLevel3 = level >= 2;
      }
    }
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (addShift && shift != 0) Send(shift, true);
    if (addLevel3) Send(level3, true);
    Send(code, true);
    Send(code, false);
    if (addLevel3) Send(level3, false);
    if (addShift && shift != 0) Send(shift, false);
  }
};

XTestKeyInjector::XTestKeyInjector(std::string display) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(display);
}

XTestKeyInjector::~XTestKeyInjector() {
  if (impl_->display != nullptr) XCloseDisplay(impl_->display);
}

bool XTestKeyInjector::Execute(const KeySequence& steps) {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return false;
  x.DrainEvents();
  const int group = x.CurrentGroup();
  x.shiftDown = false;
  x.controlDown = false;
  for (const KeyStep& step : steps) {
    if (step.kind == KeyStep::Kind::Pause) {
      XFlush(x.display);
      if (step.ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
      continue;
    }
    const bool down = (step.flags & KeyUp) == 0;
    if (step.vk == VkShift) {
      x.Modifier(XK_Shift_L, x.shiftDown, down);
    } else if (step.vk == VkControl) {
      x.Modifier(XK_Control_L, x.controlDown, down);
    } else if (down) {
      x.Tap(step.vk, group);
    }
  }
  x.Modifier(XK_Shift_L, x.shiftDown, false);
  x.Modifier(XK_Control_L, x.controlDown, false);
  XSync(x.display, False);
  return true;
}

}  // namespace varnok::platform
