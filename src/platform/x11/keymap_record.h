#pragma once
// The keys the injector has bound, on disk: written before each keyboard
// mapping change that binds more and removed once they are free again (when
// the injector ends), so a run that ended in between (killed, crashed)
// leaves enough behind for the next start to put the mapping back. A keycode
// may be listed with several symbols (those of its levels, the ones it had
// and the ones it is being given); a keycode counts as ours when every
// symbol it still carries is listed for it. The level is not written down:
// putting the key back needs only what it carries.
#include <span>
#include <string>
#include <vector>

namespace varnok::platform {

struct BoundKey {
  int keycode = 0;
  unsigned long keysym = 0;  // the symbol bound there; the key had none before
  int level = 0;             // 0 plain, 1 with Shift
  bool operator==(const BoundKey&) const = default;
};

// The record's file for the X display `display` (as DisplayString gives it):
// in $XDG_RUNTIME_DIR, else in the cache folder.
std::string KeymapRecordPath(const std::string& display);

// Replaces the record atomically (a temporary beside it, renamed):
// a kill at any moment leaves the old record or the new one. False when it
// cannot be written.
bool WriteKeymapRecord(const std::string& path, const std::vector<BoundKey>& keys);

// The keys recorded; empty when there is no record or it is not one of ours
// (anything malformed is ignored as a whole).
std::vector<BoundKey> ReadKeymapRecord(const std::string& path);

// Removes the record and any temporary a kill left beside it.
void RemoveKeymapRecord(const std::string& path);

// The keycodes of `keys`, each once, in the order they first come.
std::vector<int> DistinctKeycodes(const std::vector<BoundKey>& keys);

// Whether `keycode`, carrying the symbols `carried` (0 for none), is ours
// by `record`: it carries something, and everything it carries is listed
// for it.
bool RecordedAsOurs(const std::vector<BoundKey>& record, int keycode, std::span<const unsigned long> carried);

}  // namespace varnok::platform
