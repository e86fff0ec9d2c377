#pragma once
// The keyboard mapping of an X server as another client sees it: a snapshot
// of every keycode's symbols, and a count of the mapping changes the server
// announces (MappingNotify, which every client gets and re-reads the map on).
#include <string>
#include <vector>

namespace varnok::test {

struct KeymapSnapshot {
  int minKeycode = 0;
  int perKeycode = 0;
  std::vector<unsigned long> syms;  // perKeycode per keycode from minKeycode
  std::vector<unsigned long> Row(int keycode) const;
  bool Empty(int keycode) const;
  bool operator==(const KeymapSnapshot&) const = default;
};

// The mapping now; empty when the display cannot be opened.
KeymapSnapshot TakeKeymap(const std::string& display);

// "" when every keycode that carries symbols in `before` carries the same
// ones in `after` (the layout's own keys are untouched); else the first
// keycode that differs, described.
std::string LayoutKeysChanged(const KeymapSnapshot& before, const KeymapSnapshot& after);

// The keycodes empty in `before` that carry something in `after`.
std::vector<int> BoundSince(const KeymapSnapshot& before, const KeymapSnapshot& after);

class MappingChanges {
 public:
  explicit MappingChanges(const std::string& display);
  ~MappingChanges();
  MappingChanges(const MappingChanges&) = delete;
  MappingChanges& operator=(const MappingChanges&) = delete;
  bool ok() const { return display_ != nullptr; }
  // The keyboard-mapping changes announced since the last call (a round
  // trip first, so every change the server made before now is counted).
  int Take();
  // Every MappingNotify seen so far, repeats included (each one makes every
  // client that is not keyboard-extension aware re-read the map).
  int announced() const { return announced_; }

 private:
  void* display_ = nullptr;
  int announced_ = 0;
};

}  // namespace varnok::test
