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
// Shift for that one key, without any Shift key event, so twice as many
// characters stay bound as there are spare keycodes. A character stays on
// the level it was bound on: moving it to a plain level would take a
// mapping change of its own, and a mapping change makes every client re-read
// the map (and, in a receiver with an input method, hold back the keys that
// come meanwhile). Keys on either level go to the receiver alike; the rare
// reorder seen in a Qt field with ibus or fcitx5 under load is the
// toolkit's input-method module handing keys on out of order when two are
// waiting for the input method at once, plain ones as well.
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
  // size() of them) bound: free places first (plain levels before Shift
  // levels), then the least recently typed of those whose character is not
  // needed. Then those of `welcome` that are not bound yet, on the places
  // still free (never re-binding anything for them). Empty when all are
  // bound.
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
  std::vector<const Slot*> Candidates(const std::vector<unsigned long>& needed) const;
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
