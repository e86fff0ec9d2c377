// The injector itself: its display connection and the order of what goes to
// the server for one sequence. The pieces it puts together:
// typed_characters (which steps are characters, as Unicode keysyms),
// key_binder with key_slots, xkb_keys and keymap_record (binding them on
// spare keycodes, recorded on disk), layout_keys (the layout's own keys),
// keyboard_state (group and Caps Lock), layout_watcher (following a layout
// switch between identifiers) and free_on_termination.
#include "platform/x11/xtest_key_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/free_on_termination.h"
#include "platform/x11/key_binder.h"
#include "platform/x11/keyboard_state.h"
#include "platform/x11/layout_keys.h"
#include "platform/x11/layout_watcher.h"
#include "platform/x11/typed_characters.h"

namespace varnok::platform {

struct XTestKeyInjector::Impl {
  std::string name;
  std::mutex mutex;
  Display* display = nullptr;
  KeyBinder binder;
  bool shiftDown = false;    // the real Shift key
  bool controlDown = false;  // the real Ctrl key
  bool keepUsual = false;    // the usual characters are bound again after a layout switch
  std::chrono::steady_clock::time_point due;  // when the pause under way ends
  LayoutWatcher watcher;                      // follows layout switches between identifiers

  bool EnsureOpen() {
    if (display != nullptr) return true;
    static std::once_flag threadsOnce;
    std::call_once(threadsOnce, [] { XInitThreads(); });
    display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return false;
    int eventBase, errorBase, major, minor;
    int opcode = 0, xkbEventBase = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) ||
        !XkbQueryExtension(display, &opcode, &xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
      XCloseDisplay(display);
      display = nullptr;
      return false;
    }
    // A layout switched (setxkbmap, the desktop's layout switcher) replaces
    // the whole map: the spare keycodes are found again then.
    XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    binder.Attach(display, xkbEventBase);
    return true;
  }

  // After a layout switch (a notification taken in), the spare keycodes
  // are found again and the usual characters bound there at once, not by
  // the next card while it is verified and typed.
  void FollowLayout() {
    binder.TakeEvents();
    if (keepUsual && !binder.LayoutKnown()) binder.BindUsual();
  }

  // Each pause counts from where the last one ended, so the time the keys
  // and a wake-up's lateness take does not add up over them.
  void Pause(int ms) {
    XFlush(display);
    due += std::chrono::milliseconds(std::max(ms, 0));
    std::this_thread::sleep_until(due);
  }

  // A character on the keycode it is bound to. The Shift level: Shift
  // latched for this one key. The latch goes with the key event in the same
  // request stream, so the press carries Shift in its state and the server
  // drops the latch with it; no Shift key goes down or up, so no input
  // method sees a Shift tap.
  void TypeBound(unsigned long ch) {
    KeySlots& slots = binder.slots();
    const auto code = static_cast<KeyCode>(slots.KeycodeOf(ch));
    if (code == 0) return;
    if (slots.LevelOf(ch) == 1) XkbLatchModifiers(display, XkbUseCoreKbd, ShiftMask, ShiftMask);
    SendKey(display, code, true);
    SendKey(display, code, false);
    XFlush(display);
    slots.Typed(ch);
  }

  // Runs steps [begin, end) with `held` as the steps' modifiers. With
  // `bindChars`, characters go on their bound keycodes.
  void Run(const KeySequence& steps, std::size_t begin, std::size_t end, Held& held, int group, bool bindChars) {
    for (std::size_t i = begin; i < end; ++i) {
      const KeyStep& step = steps[i];
      if (step.kind == KeyStep::Kind::Pause) {
        Pause(step.ms);
        continue;
      }
      const bool down = (step.flags & KeyUp) == 0;
      const unsigned long ch = bindChars ? CharacterKeysym(step, held) : NoSymbol;
      held.Take(step);
      if (step.vk == VkShift) {
        // Shift only goes to the server for the layout's own keys.
        if (!down || !bindChars || held.control) SetModifier(display, XK_Shift_L, shiftDown, down);
      } else if (step.vk == VkControl) {
        if (down && bindChars && held.shift) SetModifier(display, XK_Shift_L, shiftDown, true);
        SetModifier(display, XK_Control_L, controlDown, down);
      } else if (ch != NoSymbol) {
        TypeBound(ch);
      } else if (down) {
        TapLayoutKey(display, step.vk, group, shiftDown);
      }
    }
  }

  // Runs `steps`, whose characters are `chars` (at the steps `charStep`),
  // with the characters on bound keycodes. Usually all of them are bound
  // already or fit at once; when there are more different ones than spare
  // keycodes they go in runs, each bound just before its first key,
  // re-binding only keycodes whose characters the run does not need and
  // that were typed the longest ago.
  void RunBound(const KeySequence& steps, const std::vector<unsigned long>& chars,
                const std::vector<std::size_t>& charStep, Held& held, const KeyboardState& state) {
    // Caps Lock would change the case of the letters for some programs
    // (GTK): it is off while the characters go, without a key press.
    if (state.capsLocked) LockCaps(display, false);
    std::vector<std::size_t> runs = SplitIntoRuns(chars, binder.slots().size());
    runs.push_back(chars.size());
    std::size_t begin = 0, firstChar = 0;
    for (std::size_t runEnd : runs) {
      binder.BindAll(Distinct(chars, firstChar, runEnd));
      const std::size_t end = runEnd < chars.size() ? charStep[runEnd] : steps.size();
      Run(steps, begin, end, held, state.group, true);
      begin = end;
      firstChar = runEnd;
    }
    if (state.capsLocked) LockCaps(display, true);
  }
};

XTestKeyInjector::XTestKeyInjector(std::string display) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(display);
  Impl* x = impl_.get();
  FreeOnTermination(x, [x] {
    std::lock_guard typing(x->mutex);
    if (x->display != nullptr) x->binder.FreeAll();
  });
}

XTestKeyInjector::~XTestKeyInjector() {
  StopFreeingOnTermination(impl_.get());
  impl_->watcher.Stop();
  std::lock_guard lock(impl_->mutex);
  if (impl_->display == nullptr) return;
  impl_->binder.FreeAll();
  XCloseDisplay(impl_->display);
}

bool XTestKeyInjector::Execute(const KeySequence& steps) {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return false;
  x.binder.DrainEvents();
  const KeyboardState state = ReadKeyboardState(x.display, steps);
  x.shiftDown = false;
  x.controlDown = false;
  x.due = std::chrono::steady_clock::now();
  Held held;

  std::vector<std::size_t> charStep;
  const std::vector<unsigned long> chars = Characters(steps, &charStep);
  if (!chars.empty()) x.binder.KnowLayout();
  if (chars.empty() || x.binder.slots().size() == 0) {
    // Nothing to bind, or no keycode free to bind it to: the layout's keys.
    x.Run(steps, 0, steps.size(), held, state.group, false);
  } else {
    x.RunBound(steps, chars, charStep, held, state);
  }
  SetModifier(x.display, XK_Shift_L, x.shiftDown, false);
  SetModifier(x.display, XK_Control_L, x.controlDown, false);
  XSync(x.display, False);
  // A switch whose notification this round trip took in wakes no watcher.
  x.FollowLayout();
  return true;
}

void XTestKeyInjector::Prepare(const KeySequence& steps) {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  const std::vector<unsigned long> chars = Characters(steps, nullptr);
  if (chars.empty() || !x.EnsureOpen()) return;
  x.binder.DrainEvents();
  x.binder.KnowLayout();
  if (x.binder.slots().size() == 0) return;
  const std::vector<std::size_t> runs = SplitIntoRuns(chars, x.binder.slots().size());
  x.binder.BindAll(Distinct(chars, 0, runs.empty() ? chars.size() : runs.front()));
}

void XTestKeyInjector::BindUsual() {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return;
  x.binder.DrainEvents();
  x.keepUsual = true;
  x.binder.BindUsual();
  x.watcher.Start(ConnectionNumber(x.display), [&x] {
    std::lock_guard lock(x.mutex);
    x.FollowLayout();
  });
}

int XTestKeyInjector::RestoreLeftMapping() {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return -1;
  x.binder.DrainEvents();
  return x.binder.RestoreLeft();
}

}  // namespace varnok::platform
