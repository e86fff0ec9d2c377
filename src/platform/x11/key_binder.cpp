#include "platform/x11/key_binder.h"

#include <algorithm>

#include "platform/x11/typed_characters.h"
#include "platform/x11/xkb_keys.h"

namespace varnok::platform {

namespace {

// The keys of `recorded` that `xkb` still carries as the record says, every
// level of them, into `left`: the number of keycodes.
int LeftBehind(XkbDescPtr xkb, const std::vector<BoundKey>& recorded, std::vector<BoundKey>& left) {
  int keys = 0;
  for (int kc : DistinctKeycodes(recorded)) {
    if (kc < xkb->min_key_code || kc > xkb->max_key_code) continue;
    KeySlots::Levels levels;
    if (!LevelsOf(xkb, kc, levels) || !RecordedAsOurs(recorded, kc, levels)) continue;
    ++keys;
    AddBoundKeys(kc, levels, left);
  }
  return keys;
}

}  // namespace

void KeyBinder::Attach(Display* display, int xkbEventBase) {
  display_ = display;
  xkbEventBase_ = xkbEventBase;
  recordPath_ = KeymapRecordPath(DisplayString(display));
}

void KeyBinder::DrainEvents(bool ownChange) {
  XSync(display_, False);
  TakeEvents(ownChange);
}

void KeyBinder::TakeEvents(bool ownChange) {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      layoutKnown_ = layoutKnown_ && ownChange;
    } else if (event.type == xkbEventBase_) {
      layoutKnown_ = layoutKnown_ && ownChange;
    }
  }
}

// Whether `keycode` carries exactly what the table has bound there, and
// something.
bool KeyBinder::StillOurs(XkbDescPtr xkb, int keycode) const {
  KeySlots::Levels levels;
  const KeySlots::Levels mine = slots_.On(keycode);
  return slots_.Has(keycode) && LevelsOf(xkb, keycode, levels) && levels == mine &&
         std::any_of(mine.begin(), mine.end(), [](unsigned long s) { return s != NoSymbol; });
}

// The keycodes without any symbol and the ones still carrying what the
// table has bound, from `xkb`: highest first (the low ones are the
// likelier to sit on some real keyboard's key).
void KeyBinder::TakeLayout(XkbDescPtr xkb) {
  std::vector<int> free;
  std::vector<BoundKey> ours;
  for (int kc = xkb->max_key_code; kc >= xkb->min_key_code; --kc) {
    if (StillOurs(xkb, kc)) {
      AddBoundKeys(kc, slots_.On(kc), ours);
    } else if (CarriesNothing(xkb, kc)) {
      free.push_back(kc);
    }
  }
  slots_.Reset(free, ours);
  layoutKnown_ = true;
}

void KeyBinder::KnowLayout() {
  if (layoutKnown_) return;
  if (XkbDescPtr xkb = GetCoreMap(display_)) {
    TakeLayout(xkb);
    XkbFreeKeyboard(xkb, 0, True);
  }
}

// Puts `changes` into `xkb` on the keycodes the table has (each key in
// between stays exactly as the server has it; a keycode that is no longer
// spare nor ours is left alone): the changes made, and the keycodes
// [lo, hi] they span.
std::vector<BoundKey> KeyBinder::SetInMap(XkbDescPtr xkb, const std::vector<BoundKey>& changes, int& lo,
                                          int& hi) const {
  std::vector<BoundKey> made;
  for (int kc : DistinctKeycodes(changes)) {
    if (kc < xkb->min_key_code || kc > xkb->max_key_code || !slots_.Has(kc)) continue;
    KeySlots::Levels levels = slots_.On(kc);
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
  return made;
}

// Puts `changes` into the server's map (a keysym 0 empties the keycode),
// all in one request, so every client re-reads the map once. The server is
// grabbed from reading the map to writing it, so no other client's change
// (a layout switch) falls in between, and the table takes in the map as it
// was read. Returns the changes made.
std::vector<BoundKey> KeyBinder::ChangeKeys(const std::vector<BoundKey>& changes) {
  std::vector<BoundKey> made;
  XGrabServer(display_);
  XkbDescPtr xkb = GetCoreMap(display_);
  if (xkb != nullptr) {
    TakeLayout(xkb);
    int lo = xkb->max_key_code + 1, hi = -1;
    made = SetInMap(xkb, changes, lo, hi);
    if (!made.empty() && !SendKeySyms(display_, xkb, lo, hi)) made.clear();
  }
  // Still grabbed, so every notification the server has sent by now is of
  // this change (the map was read under the grab): the table, which took
  // in the map and takes in the change, knows the map as it is, and the
  // next identifier need not read it again. What comes after the grab
  // (another client's change) is taken in then.
  DrainEvents(xkb != nullptr);
  XUngrabServer(display_);
  XFlush(display_);
  if (xkb != nullptr) XkbFreeKeyboard(xkb, 0, True);
  slots_.Apply(made);
  return made;
}

// Binds the planned keys in one mapping change, recording first what will
// be bound (and what is bound now, in case the change never happens) so
// that a run killed at any moment leaves enough behind for the next start.
// False when not all of them could be bound (the layout changed meanwhile).
bool KeyBinder::Bind(const std::vector<BoundKey>& plan) {
  std::vector<BoundKey> record = slots_.Bound();
  record.insert(record.end(), plan.begin(), plan.end());
  WriteKeymapRecord(recordPath_, record);
  return ChangeKeys(plan).size() == plan.size();
}

void KeyBinder::BindAll(const std::vector<unsigned long>& needed) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (slots_.Plan(needed).empty()) break;
    if (Bind(slots_.Plan(needed, UsualCharacters()))) break;
  }
}

void KeyBinder::BindUsual() {
  KnowLayout();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::vector<BoundKey> plan = slots_.Plan({}, UsualCharacters());
    if (plan.empty() || Bind(plan)) break;
  }
}

// Empties the keycodes of `keys`: the changes made.
std::vector<BoundKey> KeyBinder::Free(std::vector<BoundKey> keys) {
  for (BoundKey& key : keys) key.keysym = NoSymbol;
  return ChangeKeys(keys);
}

void KeyBinder::FreeAll() {
  const std::vector<BoundKey> all = slots_.Bound();
  if (!all.empty()) Free(all);
  RemoveKeymapRecord(recordPath_);
}

int KeyBinder::RestoreLeft() {
  KnowLayout();
  // Only what is still ours: another program may have set the key since.
  // The table takes the recorded keys as its own for the moment, so that
  // the change frees them and nothing else.
  XkbDescPtr xkb = GetCoreMap(display_);
  std::vector<BoundKey> left;
  int keys = 0;
  if (xkb != nullptr) {
    keys = LeftBehind(xkb, ReadKeymapRecord(recordPath_), left);
    XkbFreeKeyboard(xkb, 0, True);
  }
  int restored = 0;
  if (!left.empty()) {
    std::vector<int> none;
    slots_.Reset(none, left);
    if (!Free(left).empty()) restored = keys;
    layoutKnown_ = false;
  }
  XSync(display_, False);
  RemoveKeymapRecord(recordPath_);
  return restored;
}

}  // namespace varnok::platform
