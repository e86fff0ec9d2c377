// The layout hot key of the hand-set key LayoutHotkey as a key sequence.
#include <algorithm>
#include <optional>
#include <vector>

#include "scan/identifier_output.h"

namespace varnok::scan {

using platform::KeySequence;
using platform::KeyStep;

namespace {

std::string_view Trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

std::string Upper(std::string_view t) {
  std::string u(t);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

struct Chord {
  std::vector<int> modifiers;  // in the order written
  int key = 0;
};

// One part of the text: a modifier's or a key's virtual key; nothing for a
// name that is neither.
std::optional<int> PartKey(const std::string& part, bool& modifier) {
  modifier = part == "CTRL" || part == "CONTROL" || part == "SHIFT";
  if (part == "CTRL" || part == "CONTROL") return platform::VkControl;
  if (part == "SHIFT") return platform::VkShift;
  if (part == "SPACE") return ' ';
  if (part.size() == 1 && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= '0' && part[0] <= '9'))) return part[0];
  return std::nullopt;
}

// The modifiers and the key; nothing for a text that cannot be read (an
// unknown name, a second key, no key, a repeated modifier).
std::optional<Chord> ParseChord(std::string_view hotkey) {
  Chord chord;
  for (;;) {
    const std::size_t plus = hotkey.find('+');
    bool modifier = false;
    const std::optional<int> vk = PartKey(Upper(Trim(hotkey.substr(0, plus))), modifier);
    if (!vk) return std::nullopt;
    if (chord.key != 0) return std::nullopt;  // nothing may follow the key
    if (modifier) {
      if (std::find(chord.modifiers.begin(), chord.modifiers.end(), *vk) != chord.modifiers.end()) return std::nullopt;
      chord.modifiers.push_back(*vk);
    } else {
      chord.key = *vk;
    }
    if (plus == std::string_view::npos) break;
    hotkey.remove_prefix(plus + 1);
  }
  if (chord.key == 0) return std::nullopt;
  return chord;
}

}  // namespace

KeySequence LayoutHotkeySequence(std::string_view hotkey) {
  hotkey = Trim(hotkey);
  if (hotkey.empty()) return {};
  const std::optional<Chord> chord = ParseChord(hotkey);
  if (!chord) return {};
  KeySequence seq;
  for (int m : chord->modifiers) {
    seq.push_back(KeyStep::Key(m, platform::KeyDown));
    seq.push_back(KeyStep::Pause(kChordPauseMs));
  }
  seq.push_back(KeyStep::Key(chord->key, platform::KeyDownExtended));
  for (auto it = chord->modifiers.rbegin(); it != chord->modifiers.rend(); ++it) {
    seq.push_back(KeyStep::Pause(kChordPauseMs));
    seq.push_back(KeyStep::Key(*it, platform::KeyUp));
  }
  return seq;
}

}  // namespace varnok::scan
