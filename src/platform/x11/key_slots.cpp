#include "platform/x11/key_slots.h"

#include <algorithm>

namespace varnok::platform {

void KeySlots::Reset(const std::vector<int>& free, const std::vector<BoundKey>& ours) {
  std::vector<Slot> next;
  for (const BoundKey& key : ours) {
    const auto old = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
      return s.keycode == key.keycode && s.keysym == key.keysym;
    });
    next.push_back({key.keycode, key.keysym, old != slots_.end() ? old->lastTyped : 0});
  }
  for (int keycode : free) next.push_back({keycode, 0, 0});
  slots_ = std::move(next);
}

int KeySlots::KeycodeOf(unsigned long keysym) const {
  if (keysym == 0) return 0;
  for (const Slot& s : slots_)
    if (s.keysym == keysym) return s.keycode;
  return 0;
}

void KeySlots::Typed(unsigned long keysym) {
  for (Slot& s : slots_)
    if (s.keysym == keysym && keysym != 0) s.lastTyped = ++clock_;
}

std::vector<BoundKey> KeySlots::Plan(const std::vector<unsigned long>& needed) const {
  auto isNeeded = [&](unsigned long keysym) {
    return keysym != 0 && std::find(needed.begin(), needed.end(), keysym) != needed.end();
  };
  // Candidates in the order they are taken: free ones, then by last use.
  std::vector<const Slot*> candidates;
  for (const Slot& s : slots_)
    if (!isNeeded(s.keysym)) candidates.push_back(&s);
  std::stable_sort(candidates.begin(), candidates.end(), [](const Slot* a, const Slot* b) {
    if ((a->keysym == 0) != (b->keysym == 0)) return a->keysym == 0;
    return a->lastTyped < b->lastTyped;
  });
  std::vector<BoundKey> plan;
  std::size_t next = 0;
  for (unsigned long keysym : needed) {
    if (KeycodeOf(keysym) != 0) continue;
    if (next == candidates.size()) break;  // more than there are keycodes
    plan.push_back({candidates[next++]->keycode, keysym});
  }
  return plan;
}

void KeySlots::Apply(const std::vector<BoundKey>& changes) {
  for (const BoundKey& change : changes) {
    for (Slot& s : slots_) {
      if (s.keycode != change.keycode) continue;
      s.keysym = change.keysym;
      s.lastTyped = 0;
    }
  }
}

std::vector<BoundKey> KeySlots::Bound() const {
  std::vector<BoundKey> out;
  for (const Slot& s : slots_)
    if (s.keysym != 0) out.push_back({s.keycode, s.keysym});
  return out;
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
