#pragma once
// Which character sits on which spare keycode, kept for as long as the
// injector lives: a character typed once stays bound, so the next identifier
// that needs it types it without touching the keyboard mapping. A spare
// keycode is one the layout gives no symbol, so no physical key changes
// meaning while a character sits on it.
//
// Each spare keycode carries up to two characters: one on its plain level
// and one on its Shift level (the key's type is then the two-level one, in
// which only Shift counts). The injector reaches the Shift level by latching
// Shift for that one key, without any Shift key event, so an identifier with
// more different characters than there are spare keycodes still fits in one
// change. Shift levels are only used for such identifiers: with ibus and a
// Qt field, a character on a Shift level once arrived before the key typed
// just ahead of it while every core was busy (the input method seems to
// take a key with Shift for itself and to hand it on apart from the keys it
// passes), so whatever fits on plain levels goes there, even a character
// bound on a Shift level already.
//
// A place is only ever given another character when the one it carries is
// the least recently typed of all that the keys about to be typed do not
// need: its last key event is then older than at least every other bound
// character's, across identifiers usually by many cards. That is what keeps
// a key an input-method server has not translated yet (it reads the keycode
// when it gets to the event, not when the event was sent) from being read
// with a new meaning. Free places are always taken before any is re-bound,
// plain levels before Shift levels.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/x11/keymap_record.h"

namespace varnok::platform {

class KeySlots {
 public:
  static constexpr int kLevels = 2;
  using Levels = std::array<unsigned long, kLevels>;

  // Starts again from the layout as it is now: `free` the spare keycodes
  // that carry nothing, `ours` what the keycodes that still carry what this
  // table bound carry (anything else the table had is forgotten: the layout
  // changed). Keeps the order of use of what stays.
  void Reset(const std::vector<int>& free, const std::vector<BoundKey>& ours);

  // Places for characters (every level of every spare keycode), bound or not.
  std::size_t size() const { return slots_.size(); }

  // The keycode `keysym` is bound to (its plain level when it is bound
  // twice); 0 when it is not bound.
  int KeycodeOf(unsigned long keysym) const;
  // The level it is bound on (0 plain, 1 Shift); -1 when it is not bound.
  int LevelOf(unsigned long keysym) const;

  // Whether `keycode` is one of the spare ones, and what it carries.
  bool Has(int keycode) const;
  Levels On(int keycode) const;

  // Notes a key typed on the keycode of `keysym`.
  void Typed(unsigned long keysym);

  // The bindings that make every one of `needed` (distinct keysyms, at most
  // size() of them) bound, on plain levels when they fit there: free places
  // first, then the least recently typed of those whose character is not
  // needed. Then those of `welcome` that are not bound yet, on the plain
  // levels still free (never re-binding anything for them). Empty when all
  // are bound.
  std::vector<BoundKey> Plan(const std::vector<unsigned long>& needed,
                             const std::vector<unsigned long>& welcome = {}) const;

  // Takes in bindings the server now has (a keysym 0 frees the place).
  void Apply(const std::vector<BoundKey>& changes);

  // What is bound now.
  std::vector<BoundKey> Bound() const;

 private:
  struct Slot {
    int keycode = 0;
    int level = 0;
    unsigned long keysym = 0;  // 0: free
    std::uint64_t lastTyped = 0;  // 0: never since it was bound
  };
  const Slot* Find(unsigned long keysym) const;
  bool BoundOn(unsigned long keysym, bool plainOnly) const;
  std::vector<const Slot*> Candidates(const std::vector<unsigned long>& needed, bool plainOnly) const;
  std::vector<Slot> slots_;
  std::uint64_t clock_ = 0;
};

// Adds the symbols `levels` of `keycode` to `keys`, as bound keys (the
// empty levels left out).
void AddBoundKeys(int keycode, const KeySlots::Levels& levels, std::vector<BoundKey>& keys);

// Splits the characters typed, in order, into runs of at most `slots`
// distinct ones: the index in `keysyms` where each run after the first
// begins. Empty when everything fits at once.
std::vector<std::size_t> SplitIntoRuns(const std::vector<unsigned long>& keysyms, std::size_t slots);

}  // namespace varnok::platform
