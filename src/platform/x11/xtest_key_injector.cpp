#include "platform/x11/xtest_key_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/keymap_record.h"

namespace varnok::platform {

namespace {

using Clock = std::chrono::steady_clock;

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

// The modifiers the steps hold, as the steps say.
struct Held {
  bool shift = false;
  bool control = false;
  void Take(const KeyStep& step) {
    if (step.kind != KeyStep::Kind::Key) return;
    const bool down = (step.flags & KeyUp) == 0;
    if (step.vk == VkShift) shift = down;
    if (step.vk == VkControl) control = down;
  }
};

// The Unicode keysym of the character a key-down step types with `held`,
// or NoSymbol for a step that is no character (modifiers, Enter, keypad
// minus, anything with Ctrl held).
KeySym CharacterKeysym(const KeyStep& step, const Held& held) {
  if (step.kind != KeyStep::Kind::Key || (step.flags & KeyUp) != 0 || held.control) return NoSymbol;
  int c = step.vk;
  if (c == VkShift || c == VkControl || c == VkReturn || c == VkSubtract) return NoSymbol;
  if (c >= 'A' && c <= 'Z') {
    if (!held.shift) c += 'a' - 'A';
  } else if (c >= 'a' && c <= 'z') {
    if (held.shift) c -= 'a' - 'A';
  } else if (c < 0x20 || c > 0x7E) {
    return NoSymbol;
  }
  return static_cast<KeySym>(0x01000000 | c);
}

// A termination signal (SIGTERM, SIGINT, SIGHUP) that comes while keycodes
// are bound waits until they are free again, then ends the program as it
// would have. Only signals left at their default are taken over.
std::atomic<int> g_boundSequences{0};
std::atomic<int> g_deferredSignal{0};

void OnTermination(int sig) {
  if (g_boundSequences.load() > 0) {
    g_deferredSignal.store(sig);
    return;
  }
  std::signal(sig, SIG_DFL);
  raise(sig);
}

void DeferTermination() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
        continue;
      struct sigaction action {};
      action.sa_handler = OnTermination;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(sig, &action, nullptr);
    }
  });
}

// Ends the program now when a termination signal came while keys were bound.
void EndIfTerminated() {
  if (g_boundSequences.load() > 0) return;
  const int sig = g_deferredSignal.exchange(0);
  if (sig == 0) return;
  std::signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

struct XTestKeyInjector::Impl {
  std::string name;
  std::mutex mutex;
  Display* display = nullptr;
  std::string recordPath;
  bool shiftDown = false;    // the real Shift key
  bool controlDown = false;  // the real Ctrl key
  std::vector<BoundKey> bound;
  Clock::time_point lastBoundKey{};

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
    recordPath = KeymapRecordPath(DisplayString(display));
    DeferTermination();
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

  // The symbols on `keycode` as the server has them now.
  std::vector<KeySym> SymbolsOf(int keycode) {
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &perCode);
    std::vector<KeySym> out;
    if (syms != nullptr) {
      out.assign(syms, syms + std::max(perCode, 0));
      XFree(syms);
    }
    return out;
  }

  // Keycodes without any symbol, highest first (the low ones are the likelier
  // to sit on some real keyboard's key).
  std::vector<int> SpareKeycodes() {
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    std::vector<int> spare;
    if (syms == nullptr) return spare;
    for (int kc = maxCode; kc >= minCode; --kc) {
      const KeySym* row = syms + static_cast<std::ptrdiff_t>(kc - minCode) * perCode;
      if (std::all_of(row, row + perCode, [](KeySym s) { return s == NoSymbol; })) spare.push_back(kc);
    }
    XFree(syms);
    return spare;
  }

  void SetSymbol(int keycode, KeySym keysym) {
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, keycode, 2, both, 1);
  }

  // Binds each of `keysyms` to one of `spare`, recording it first.
  void Bind(const std::vector<KeySym>& keysyms, const std::vector<int>& spare) {
    bound.clear();
    ++g_boundSequences;
    for (std::size_t i = 0; i < keysyms.size(); ++i) bound.push_back({spare[i], keysyms[i]});
    WriteKeymapRecord(recordPath, bound);
    for (const BoundKey& key : bound) SetSymbol(key.keycode, key.keysym);
    XSync(display, False);
  }

  // Frees the bound keycodes once the last key typed on them has settled.
  void Unbind() {
    if (bound.empty()) return;
    XFlush(display);
    std::this_thread::sleep_until(lastBoundKey + std::chrono::milliseconds(kSettleMs));
    for (const BoundKey& key : bound) SetSymbol(key.keycode, NoSymbol);
    XSync(display, False);
    RemoveKeymapRecord(recordPath);
    bound.clear();
    --g_boundSequences;
  }

  KeyCode BoundCode(KeySym keysym) const {
    for (const BoundKey& key : bound)
      if (key.keysym == keysym) return static_cast<KeyCode>(key.keycode);
    return 0;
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

  // A key of the layout itself.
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

  // Runs steps [begin, end) with `held` as the steps' modifiers. With
  // `bindChars`, characters go on their bound keycodes.
  void Run(const KeySequence& steps, std::size_t begin, std::size_t end, Held& held, int group, bool bindChars) {
    for (std::size_t i = begin; i < end; ++i) {
      const KeyStep& step = steps[i];
      if (step.kind == KeyStep::Kind::Pause) {
        XFlush(display);
        if (step.ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        continue;
      }
      const bool down = (step.flags & KeyUp) == 0;
      const KeySym ch = bindChars ? CharacterKeysym(step, held) : NoSymbol;
      held.Take(step);
      if (step.vk == VkShift) {
        // Shift only goes to the server for the layout's own keys.
        if (!down || !bindChars || held.control) Modifier(XK_Shift_L, shiftDown, down);
      } else if (step.vk == VkControl) {
        if (down && bindChars && held.shift) Modifier(XK_Shift_L, shiftDown, true);
        Modifier(XK_Control_L, controlDown, down);
      } else if (ch != NoSymbol) {
        const KeyCode code = BoundCode(ch);
        if (code == 0) continue;
        Send(code, true);
        Send(code, false);
        XFlush(display);
        lastBoundKey = Clock::now();
      } else if (down) {
        Tap(step.vk, group);
      }
    }
  }
};

XTestKeyInjector::XTestKeyInjector(std::string display) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(display);
}

XTestKeyInjector::~XTestKeyInjector() {
  std::lock_guard lock(impl_->mutex);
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
  Held held;

  bool anyCharacter = false;
  {
    Held probe;
    for (const KeyStep& step : steps) {
      if (CharacterKeysym(step, probe) != NoSymbol) anyCharacter = true;
      probe.Take(step);
    }
  }
  const std::vector<int> spare = anyCharacter ? x.SpareKeycodes() : std::vector<int>{};
  if (spare.empty()) {
    // Nothing to bind, or no keycode free to bind it to: the layout's keys.
    x.Run(steps, 0, steps.size(), held, group, false);
  } else {
    // Caps Lock would change the case of the letters for some programs
    // (GTK): it is off while the characters go, without a key press.
    XkbStateRec state;
    const bool capsLocked =
        XkbGetState(x.display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0;
    if (capsLocked) XkbLockModifiers(x.display, XkbUseCoreKbd, LockMask, 0);
    // As many steps at a time as there are spare keycodes for their
    // characters; usually the whole sequence.
    std::size_t begin = 0;
    while (begin < steps.size()) {
      std::vector<KeySym> needed;
      Held probe = held;
      std::size_t end = begin;
      for (; end < steps.size(); ++end) {
        const KeySym ch = CharacterKeysym(steps[end], probe);
        if (ch != NoSymbol && std::find(needed.begin(), needed.end(), ch) == needed.end()) {
          if (needed.size() == spare.size()) break;
          needed.push_back(ch);
        }
        probe.Take(steps[end]);
      }
      if (!needed.empty()) x.Bind(needed, spare);
      x.Run(steps, begin, end, held, group, true);
      x.Unbind();
      begin = end;
    }
    if (capsLocked) XkbLockModifiers(x.display, XkbUseCoreKbd, LockMask, LockMask);
  }
  x.Modifier(XK_Shift_L, x.shiftDown, false);
  x.Modifier(XK_Control_L, x.controlDown, false);
  XSync(x.display, False);
  EndIfTerminated();
  return true;
}

int XTestKeyInjector::RestoreLeftMapping() {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return -1;
  int restored = 0;
  for (const BoundKey& key : ReadKeymapRecord(x.recordPath)) {
    const std::vector<KeySym> now = x.SymbolsOf(key.keycode);
    // Only what is still ours: another program may have set the key since.
    const bool ours = !now.empty() && now[0] == key.keysym &&
                      std::all_of(now.begin(), now.end(), [&](KeySym s) { return s == key.keysym || s == NoSymbol; });
    if (!ours) continue;
    x.SetSymbol(key.keycode, NoSymbol);
    ++restored;
  }
  XSync(x.display, False);
  RemoveKeymapRecord(x.recordPath);
  return restored;
}

}  // namespace varnok::platform
