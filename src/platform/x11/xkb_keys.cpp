#include "platform/x11/xkb_keys.h"

#include <algorithm>

namespace varnok::platform {

XkbDescPtr GetCoreMap(Display* display) {
  return XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
}

bool CarriesNothing(XkbDescPtr xkb, int keycode) {
  const KeySym* syms = XkbKeySymsPtr(xkb, keycode);
  const int n = XkbKeyNumSyms(xkb, keycode);
  return std::all_of(syms, syms + n, [](KeySym s) { return s == NoSymbol; });
}

bool LevelsOf(XkbDescPtr xkb, int keycode, KeySlots::Levels& levels) {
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

bool SetKey(XkbDescPtr xkb, int keycode, const KeySlots::Levels& levels) {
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

bool SendKeySyms(Display* display, XkbDescPtr xkb, int lo, int hi) {
  XkbMapChangesRec what{};
  what.changed = XkbKeySymsMask;
  what.first_key_sym = static_cast<KeyCode>(lo);
  what.num_key_syms = static_cast<unsigned char>(hi - lo + 1);
  return XkbChangeMap(display, xkb, &what);
}

}  // namespace varnok::platform
