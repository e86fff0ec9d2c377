#include "platform/x11/xtest_key_injector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/x11/key_slots.h"
#include "platform/x11/keymap_record.h"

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

// A termination signal (SIGTERM, SIGINT, SIGHUP) frees the keycodes the
// live injectors have bound, after the typing under way, before it ends the
// program as it would have. The handler only wakes a thread of its own,
// which does the X work. Only signals left at their default are taken over.
std::mutex g_liveMutex;
std::vector<std::pair<const void*, std::function<void()>>> g_live;  // what frees each injector's keys
int g_signalPipe[2] = {-1, -1};

void OnTermination(int sig) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(sig);
  if (write(g_signalPipe[1], &byte, 1) < 0) {
    // Nothing to tell it with: end as the signal would have.
    std::signal(sig, SIG_DFL);
    raise(sig);
  }
  errno = saved;
}

void WatchTermination() {
  for (;;) {
    unsigned char sig = 0;
    const ssize_t n = read(g_signalPipe[0], &sig, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    {
      std::lock_guard lock(g_liveMutex);
      for (const auto& live : g_live) live.second();
    }
    std::signal(sig, SIG_DFL);
    raise(sig);
  }
}

void FreeOnTermination() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
    std::thread(WatchTermination).detach();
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

// The characters `steps` type, in order, and (when `at` is given) the step
// of each.
std::vector<unsigned long> Characters(const KeySequence& steps, std::vector<std::size_t>* at) {
  std::vector<unsigned long> chars;
  Held probe;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const KeySym ch = CharacterKeysym(steps[i], probe);
    if (ch != NoSymbol) {
      chars.push_back(ch);
      if (at != nullptr) at->push_back(i);
    }
    probe.Take(steps[i]);
  }
  return chars;
}

// The different ones of chars[begin, end), in order.
std::vector<unsigned long> Distinct(const std::vector<unsigned long>& chars, std::size_t begin, std::size_t end) {
  std::vector<unsigned long> out;
  for (std::size_t c = begin; c < end; ++c)
    if (std::find(out.begin(), out.end(), chars[c]) == out.end()) out.push_back(chars[c]);
  return out;
}

}  // namespace

struct XTestKeyInjector::Impl {
  std::string name;
  std::mutex mutex;
  Display* display = nullptr;
  int xkbEventBase = -1;
  std::string recordPath;
  bool shiftDown = false;    // the real Shift key
  bool controlDown = false;  // the real Ctrl key
  KeySlots slots;
  bool layoutKnown = false;  // slots reflect the server's map
  bool keepUsual = false;    // the usual characters are bound again after a layout switch
  std::chrono::steady_clock::time_point due;  // when the pause under way ends
  std::thread watcher;        // follows layout switches between identifiers
  int watcherStop[2] = {-1, -1};

  bool EnsureOpen() {
    if (display != nullptr) return true;
    static std::once_flag threadsOnce;
    std::call_once(threadsOnce, [] { XInitThreads(); });
    display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return false;
    int eventBase, errorBase, major, minor;
    int opcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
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
    recordPath = KeymapRecordPath(DisplayString(display));
    return true;
  }

  // Takes in keyboard-mapping changes that reached the server before now.
  // `ownChange`: they are all of a change the table already knows.
  void DrainEvents(bool ownChange = false) {
    XSync(display, False);
    TakeEvents(ownChange);
  }

  // Takes in the notifications that have come in so far.
  void TakeEvents(bool ownChange = false) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        layoutKnown = layoutKnown && ownChange;
      } else if (event.type == xkbEventBase) {
        layoutKnown = layoutKnown && ownChange;
      }
    }
  }

  void Send(KeyCode code, bool press) { XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime); }

  void Modifier(KeySym keysym, bool& held, bool down) {
    if (held == down) return;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0) return;
    Send(code, down);
    held = down;
  }

  static bool Empty(XkbDescPtr xkb, int keycode) {
    const KeySym* syms = XkbKeySymsPtr(xkb, keycode);
    const int n = XkbKeyNumSyms(xkb, keycode);
    return std::all_of(syms, syms + n, [](KeySym s) { return s == NoSymbol; });
  }

  // What `keycode` carries on its plain and Shift levels, when it is a key
  // the way Bind makes them (one group, nothing on any further level).
  static bool LevelsOf(XkbDescPtr xkb, int keycode, KeySlots::Levels& levels) {
    levels = {};
    if (XkbKeyNumGroups(xkb, keycode) > 1) return false;
    const KeySym* syms = XkbKeySymsPtr(xkb, keycode);
    const int n = XkbKeyNumGroups(xkb, keycode) == 0 ? 0 : XkbKeyGroupsWidth(xkb, keycode);
    for (int level = 0; level < n; ++level) {
      if (level < KeySlots::kLevels) levels[static_cast<std::size_t>(level)] = syms[level];
      else if (syms[level] != NoSymbol) return false;
    }
    return true;
  }

  // Whether `keycode` carries exactly what the table has bound there, and
  // something.
  bool StillOurs(XkbDescPtr xkb, int keycode) const {
    KeySlots::Levels levels;
    const KeySlots::Levels mine = slots.On(keycode);
    return slots.Has(keycode) && LevelsOf(xkb, keycode, levels) && levels == mine &&
           std::any_of(mine.begin(), mine.end(), [](unsigned long s) { return s != NoSymbol; });
  }

  // The keycodes without any symbol and the ones still carrying what the
  // table has bound, from `xkb`: highest first (the low ones are the
  // likelier to sit on some real keyboard's key).
  void TakeLayout(XkbDescPtr xkb) {
    std::vector<int> free;
    std::vector<BoundKey> ours;
    for (int kc = xkb->max_key_code; kc >= xkb->min_key_code; --kc) {
      if (StillOurs(xkb, kc)) {
        const KeySlots::Levels levels = slots.On(kc);
        for (int level = 0; level < KeySlots::kLevels; ++level)
          if (levels[static_cast<std::size_t>(level)] != NoSymbol)
            ours.push_back({kc, levels[static_cast<std::size_t>(level)], level});
      } else if (Empty(xkb, kc)) {
        free.push_back(kc);
      }
    }
    slots.Reset(free, ours);
    layoutKnown = true;
  }

  // Gives `keycode` the symbols `levels` in `xkb`: none, one on every
  // level, or two (the two-level type: the second with Shift).
  static bool SetKey(XkbDescPtr xkb, int keycode, const KeySlots::Levels& levels) {
    XkbSymMapPtr map = &xkb->map->key_sym_map[keycode];
    if (levels[0] == NoSymbol && levels[1] == NoSymbol) {
      map->group_info = XkbSetNumGroups(map->group_info, 0);
      return true;
    }
    const int width = levels[1] == NoSymbol ? 1 : 2;
    KeySym* syms = XkbResizeKeySyms(xkb, keycode, width);  // before the width changes
    if (syms == nullptr) return false;
    for (int level = 0; level < width; ++level) syms[level] = levels[static_cast<std::size_t>(level)];
    map->kt_index[0] = width == 1 ? XkbOneLevelIndex : XkbTwoLevelIndex;
    map->group_info = XkbSetNumGroups(map->group_info, 1);
    map->width = static_cast<unsigned char>(width);
    return true;
  }

  // The core keyboard's map. A change of it reaches every keyboard device
  // (the XTEST one and the real ones): whichever device last sent a key,
  // the map the receivers read has the characters bound.
  XkbDescPtr GetMap() { return XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd); }

  // Reads the layout again when a change of it came in (DrainEvents took
  // the notifications in).
  void KnowLayout() {
    if (layoutKnown) return;
    if (XkbDescPtr xkb = GetMap()) {
      TakeLayout(xkb);
      XkbFreeKeyboard(xkb, 0, True);
    }
  }

  // Puts `changes` into the server's map (a keysym 0 empties the keycode),
  // all in one request, so every client re-reads the map once. Each key in
  // between goes back exactly as the server has it; the server is grabbed
  // from reading the map to writing it, so no other client's change (a
  // layout switch) falls in between, and the table takes in the map as it
  // was read. A keycode that is no longer spare nor ours is left alone.
  // Returns the changes made.
  std::vector<BoundKey> ChangeKeys(const std::vector<BoundKey>& changes) {
    std::vector<BoundKey> made;
    XGrabServer(display);
    XkbDescPtr xkb = GetMap();
    if (xkb != nullptr) {
      TakeLayout(xkb);
      int lo = xkb->max_key_code + 1, hi = -1;
      std::vector<int> keycodes;
      for (const BoundKey& c : changes)
        if (std::find(keycodes.begin(), keycodes.end(), c.keycode) == keycodes.end()) keycodes.push_back(c.keycode);
      for (int kc : keycodes) {
        if (kc < xkb->min_key_code || kc > xkb->max_key_code || !slots.Has(kc)) continue;
        KeySlots::Levels levels = slots.On(kc);
        std::vector<BoundKey> here;
        for (const BoundKey& c : changes) {
          if (c.keycode != kc || c.level < 0 || c.level >= KeySlots::kLevels) continue;
          levels[static_cast<std::size_t>(c.level)] = c.keysym;
          here.push_back(c);
        }
        if (here.empty() || !SetKey(xkb, kc, levels)) continue;
        made.insert(made.end(), here.begin(), here.end());
        lo = std::min(lo, kc);
        hi = std::max(hi, kc);
      }
      if (!made.empty()) {
        XkbMapChangesRec what{};
        what.changed = XkbKeySymsMask;
        what.first_key_sym = static_cast<KeyCode>(lo);
        what.num_key_syms = static_cast<unsigned char>(hi - lo + 1);
        if (!XkbChangeMap(display, xkb, &what)) made.clear();
      }
    }
    // Still grabbed, so every notification the server has sent by now is of
    // this change (the map was read under the grab): the table, which took
    // in the map and takes in the change, knows the map as it is, and the
    // next identifier need not read it again. What comes after the grab
    // (another client's change) is taken in then.
    DrainEvents(xkb != nullptr);
    XUngrabServer(display);
    XFlush(display);
    if (xkb != nullptr) XkbFreeKeyboard(xkb, 0, True);
    slots.Apply(made);
    return made;
  }

  // Binds the planned keys in one mapping change, recording first what will
  // be bound (and what is bound now, in case the change never happens) so
  // that a run killed at any moment leaves enough behind for the next start.
  // False when not all of them could be bound (the layout changed meanwhile).
  bool Bind(const std::vector<BoundKey>& plan) {
    std::vector<BoundKey> record = slots.Bound();
    record.insert(record.end(), plan.begin(), plan.end());
    WriteKeymapRecord(recordPath, record);
    return ChangeKeys(plan).size() == plan.size();
  }

  // Binds every one of `needed` that is not bound yet, and in the same
  // change the characters identifiers are mostly made of (Usual) on the
  // places still free, so that later identifiers seldom need a change at all. A
  // layout switched just before leaves the plan short: once more with the
  // keycodes as they are now.
  void BindAll(const std::vector<unsigned long>& needed) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (slots.Plan(needed).empty()) break;
      if (Bind(slots.Plan(needed, Usual()))) break;
    }
  }

  // What identifiers are mostly made of, as Unicode keysyms, the commonest
  // first: digits, the sign of a decimal serial number, the letters of a
  // hexadecimal one and of an identity-card number, then the capitals.
  static const std::vector<unsigned long>& Usual() {
    static const std::vector<unsigned long> usual = [] {
      std::vector<unsigned long> out;
      for (char c : std::string("0123456789+ABCDEFXSGHIJKLMNOPQRTUVWYZ"))
        out.push_back(0x01000000UL | static_cast<unsigned long>(c));
      return out;
    }();
    return usual;
  }

  // After a layout switch (a notification taken in), the spare keycodes
  // are found again and the usual characters bound there at once, not by
  // the next card while it is verified and typed.
  void FollowLayout() {
    TakeEvents();
    if (keepUsual && !layoutKnown) BindUsual();
  }

  // Wakes up for what the server sends while nothing is typed (the display
  // connection) and follows layout switches, until told to end.
  void Watch() {
    const int fd = ConnectionNumber(display);
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {watcherStop[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents != 0 || (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
      std::lock_guard lock(mutex);
      FollowLayout();
    }
  }

  void StartWatching() {
    if (watcher.joinable() || pipe2(watcherStop, O_CLOEXEC) != 0) return;
    watcher = std::thread([this] { Watch(); });
  }

  void StopWatching() {
    if (!watcher.joinable()) return;
    const char byte = 0;
    if (write(watcherStop[1], &byte, 1) == 1) watcher.join();
    else watcher.detach();
    close(watcherStop[0]);
    close(watcherStop[1]);
  }

  // Binds as many of the usual characters as there are places free.
  void BindUsual() {
    KnowLayout();
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::vector<BoundKey> plan = slots.Plan({}, Usual());
      if (plan.empty() || Bind(plan)) break;
    }
  }

  // Empties every keycode bound and removes the record.
  void FreeAll() {
    std::vector<BoundKey> all = slots.Bound();
    for (BoundKey& key : all) key.keysym = NoSymbol;
    if (!all.empty()) ChangeKeys(all);
    RemoveKeymapRecord(recordPath);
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
        // Each pause counts from where the last one ended, so the time the
        // keys and a wake-up's lateness take does not add up over them.
        XFlush(display);
        due += std::chrono::milliseconds(std::max(step.ms, 0));
        std::this_thread::sleep_until(due);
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
        const auto code = static_cast<KeyCode>(slots.KeycodeOf(ch));
        if (code == 0) continue;
        // The Shift level: Shift latched for this one key. The latch goes
        // with the key event in the same request stream, so the press carries
        // Shift in its state and the server drops the latch with it; no Shift
        // key goes down or up, so no input method sees a Shift tap.
        if (slots.LevelOf(ch) == 1) XkbLatchModifiers(display, XkbUseCoreKbd, ShiftMask, ShiftMask);
        Send(code, true);
        Send(code, false);
        XFlush(display);
        slots.Typed(ch);
      } else if (down) {
        Tap(step.vk, group);
      }
    }
  }
};

XTestKeyInjector::XTestKeyInjector(std::string display) : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(display);
  FreeOnTermination();
  Impl* x = impl_.get();
  std::lock_guard lock(g_liveMutex);
  g_live.emplace_back(x, [x] {
    std::lock_guard typing(x->mutex);
    if (x->display != nullptr) x->FreeAll();
  });
}

XTestKeyInjector::~XTestKeyInjector() {
  {
    std::lock_guard lock(g_liveMutex);
    std::erase_if(g_live, [&](const auto& live) { return live.first == impl_.get(); });
  }
  impl_->StopWatching();
  std::lock_guard lock(impl_->mutex);
  if (impl_->display == nullptr) return;
  impl_->FreeAll();
  XCloseDisplay(impl_->display);
}

bool XTestKeyInjector::Execute(const KeySequence& steps) {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return false;
  x.DrainEvents();
  // The keyboard's state (the group the layout's keys are looked up in,
  // Caps Lock) only matters for printable keys: an Enter alone takes no
  // round trip for it.
  const bool printable = std::any_of(steps.begin(), steps.end(), [](const KeyStep& s) {
    return s.kind == KeyStep::Kind::Key && s.vk >= 0x20 && s.vk <= 0x7E;
  });
  XkbStateRec state{};
  const bool stateKnown = printable && XkbGetState(x.display, XkbUseCoreKbd, &state) == Success;
  const int group = stateKnown ? state.group : 0;
  x.shiftDown = false;
  x.controlDown = false;
  x.due = std::chrono::steady_clock::now();
  Held held;

  std::vector<std::size_t> charStep;
  const std::vector<unsigned long> chars = Characters(steps, &charStep);
  if (!chars.empty()) x.KnowLayout();
  if (chars.empty() || x.slots.size() == 0) {
    // Nothing to bind, or no keycode free to bind it to: the layout's keys.
    x.Run(steps, 0, steps.size(), held, group, false);
  } else {
    // Caps Lock would change the case of the letters for some programs
    // (GTK): it is off while the characters go, without a key press.
    const bool capsLocked = stateKnown && (state.locked_mods & LockMask) != 0;
    if (capsLocked) XkbLockModifiers(x.display, XkbUseCoreKbd, LockMask, 0);
    // Usually all the characters are bound already or fit at once; when
    // there are more different ones than spare keycodes they go in runs,
    // each bound just before its first key, re-binding only keycodes whose
    // characters the run does not need and that were typed the longest ago.
    std::vector<std::size_t> runs = SplitIntoRuns(chars, x.slots.size());
    runs.push_back(chars.size());
    std::size_t begin = 0, firstChar = 0;
    for (std::size_t runEnd : runs) {
      x.BindAll(Distinct(chars, firstChar, runEnd));
      const std::size_t end = runEnd < chars.size() ? charStep[runEnd] : steps.size();
      x.Run(steps, begin, end, held, group, true);
      begin = end;
      firstChar = runEnd;
    }
    if (capsLocked) XkbLockModifiers(x.display, XkbUseCoreKbd, LockMask, LockMask);
  }
  x.Modifier(XK_Shift_L, x.shiftDown, false);
  x.Modifier(XK_Control_L, x.controlDown, false);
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
  x.DrainEvents();
  x.KnowLayout();
  if (x.slots.size() == 0) return;
  const std::vector<std::size_t> runs = SplitIntoRuns(chars, x.slots.size());
  x.BindAll(Distinct(chars, 0, runs.empty() ? chars.size() : runs.front()));
}

void XTestKeyInjector::BindUsual() {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return;
  x.DrainEvents();
  x.keepUsual = true;
  x.BindUsual();
  x.StartWatching();
}

int XTestKeyInjector::RestoreLeftMapping() {
  std::lock_guard lock(impl_->mutex);
  Impl& x = *impl_;
  if (!x.EnsureOpen()) return -1;
  x.DrainEvents();
  x.KnowLayout();
  // Only what is still ours: another program may have set the key since.
  // The table takes the recorded keys as its own for the moment, so that
  // the change frees them and nothing else.
  XkbDescPtr xkb = x.GetMap();
  std::vector<BoundKey> left;
  int keys = 0;
  if (xkb != nullptr) {
    const std::vector<BoundKey> recorded = ReadKeymapRecord(x.recordPath);
    std::vector<int> seen;
    for (const BoundKey& key : recorded) {
      const int kc = key.keycode;
      if (kc < xkb->min_key_code || kc > xkb->max_key_code) continue;
      if (std::find(seen.begin(), seen.end(), kc) != seen.end()) continue;
      seen.push_back(kc);
      // Ours when everything the key carries is listed for it.
      KeySlots::Levels levels;
      if (!Impl::LevelsOf(xkb, kc, levels)) continue;
      bool ours = false;
      for (unsigned long sym : levels) {
        if (sym == NoSymbol) continue;
        ours = std::any_of(recorded.begin(), recorded.end(),
                           [&](const BoundKey& r) { return r.keycode == kc && r.keysym == sym; });
        if (!ours) break;
      }
      if (!ours) continue;
      ++keys;
      for (int level = 0; level < KeySlots::kLevels; ++level)
        if (levels[static_cast<std::size_t>(level)] != NoSymbol)
          left.push_back({kc, levels[static_cast<std::size_t>(level)], level});
    }
    XkbFreeKeyboard(xkb, 0, True);
  }
  int restored = 0;
  if (!left.empty()) {
    std::vector<int> none;
    x.slots.Reset(none, left);
    std::vector<BoundKey> frees = left;
    for (BoundKey& key : frees) key.keysym = NoSymbol;
    if (!x.ChangeKeys(frees).empty()) restored = keys;
    x.layoutKnown = false;
  }
  XSync(x.display, False);
  RemoveKeymapRecord(x.recordPath);
  return restored;
}

}  // namespace varnok::platform
