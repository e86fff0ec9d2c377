#include "platform/x11/key_slots.h"

#include <algorithm>

namespace varnok::platform {

namespace {

bool Contains(const std::vector<unsigned long>& keysyms, unsigned long keysym) {
  return std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end();
}

}  // namespace

void KeySlots::Reset(const std::vector<int>& free, const std::vector<BoundKey>& ours) {
  std::vector<Slot> next;
  for (int keycode : DistinctKeycodes(ours)) {
    for (int level = 0; level < kLevels; ++level) {
      Slot slot{keycode, level, 0, 0};
      for (const BoundKey& key : ours)
        if (key.keycode == keycode && key.level == level) slot.keysym = key.keysym;
      const auto old = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
        return s.keycode == keycode && s.level == level && s.keysym == slot.keysym && s.keysym != 0;
      });
      if (old != slots_.end()) slot.lastTyped = old->lastTyped;
      next.push_back(slot);
    }
  }
  for (int keycode : free)
    for (int level = 0; level < kLevels; ++level) next.push_back({keycode, level, 0, 0});
  slots_ = std::move(next);
}

const KeySlots::Slot* KeySlots::Find(unsigned long keysym) const {
  if (keysym == 0) return nullptr;
  const Slot* found = nullptr;
  for (const Slot& s : slots_)
    if (s.keysym == keysym && (found == nullptr || s.level < found->level)) found = &s;
  return found;
}

int KeySlots::KeycodeOf(unsigned long keysym) const {
  const Slot* s = Find(keysym);
  return s != nullptr ? s->keycode : 0;
}

int KeySlots::LevelOf(unsigned long keysym) const {
  const Slot* s = Find(keysym);
  return s != nullptr ? s->level : -1;
}

bool KeySlots::Has(int keycode) const {
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keycode == keycode; });
}

KeySlots::Levels KeySlots::On(int keycode) const {
  Levels levels{};
  for (const Slot& s : slots_)
    if (s.keycode == keycode) levels[static_cast<std::size_t>(s.level)] = s.keysym;
  return levels;
}

void KeySlots::Typed(unsigned long keysym) {
  for (Slot& s : slots_)
    if (s.keysym == keysym && keysym != 0) s.lastTyped = ++clock_;
}

// The places the characters not bound yet may take, in the order they are
// taken: free ones (plain levels first), then by last use. A place holding
// one of `needed` is never taken from it.
std::vector<const KeySlots::Slot*> KeySlots::Candidates(const std::vector<unsigned long>& needed) const {
  std::vector<const Slot*> candidates;
  for (const Slot& s : slots_)
    if (s.keysym == 0 || !Contains(needed, s.keysym)) candidates.push_back(&s);
  std::stable_sort(candidates.begin(), candidates.end(), [](const Slot* a, const Slot* b) {
    if ((a->keysym == 0) != (b->keysym == 0)) return a->keysym == 0;
    if (a->keysym == 0) return a->level < b->level;
    return a->lastTyped < b->lastTyped;
  });
  return candidates;
}

std::vector<BoundKey> KeySlots::Plan(const std::vector<unsigned long>& needed,
                                     const std::vector<unsigned long>& welcome) const {
  // A character bound on either level is bound: moving it to another place
  // would take a mapping change of its own.
  auto bound = [&](unsigned long keysym) { return Find(keysym) != nullptr; };
  const std::vector<const Slot*> candidates = Candidates(needed);
  std::vector<BoundKey> plan;
  std::size_t next = 0;
  for (unsigned long keysym : needed) {
    if (bound(keysym)) continue;
    if (next == candidates.size()) break;  // more than there are places
    plan.push_back({candidates[next]->keycode, keysym, candidates[next]->level});
    ++next;
  }
  for (unsigned long keysym : welcome) {
    if (next == candidates.size() || candidates[next]->keysym != 0) break;
    if (keysym == 0 || bound(keysym) || Contains(needed, keysym)) continue;
    plan.push_back({candidates[next]->keycode, keysym, candidates[next]->level});
    ++next;
  }
  return plan;
}

void KeySlots::Apply(const std::vector<BoundKey>& changes) {
  for (const BoundKey& change : changes) {
    for (Slot& s : slots_) {
      if (s.keycode != change.keycode || s.level != change.level) continue;
      s.keysym = change.keysym;
      s.lastTyped = 0;
    }
  }
}

std::vector<BoundKey> KeySlots::Bound() const {
  std::vector<BoundKey> out;
  for (const Slot& s : slots_)
    if (s.keysym != 0) out.push_back({s.keycode, s.keysym, s.level});
  return out;
}

void AddBoundKeys(int keycode, const KeySlots::Levels& levels, std::vector<BoundKey>& keys) {
  for (int level = 0; level < KeySlots::kLevels; ++level) {
    const unsigned long keysym = levels[static_cast<std::size_t>(level)];
    if (keysym != 0) keys.push_back({keycode, keysym, level});
  }
}

std::vector<std::size_t> SplitIntoRuns(const std::vector<unsigned long>& keysyms, std::size_t slots) {
  std::vector<std::size_t> starts;
  std::vector<unsigned long> run;
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    if (std::find(run.begin(), run.end(), keysyms[i]) != run.end()) continue;
    if (run.size() == slots) {
      starts.push_back(i);
      run.clear();
    }
    run.push_back(keysyms[i]);
  }
  return starts;
}

}  // namespace varnok::platform
