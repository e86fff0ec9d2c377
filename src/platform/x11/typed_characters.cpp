#include "platform/x11/typed_characters.h"

#include <X11/X.h>

#include <algorithm>
#include <string>

namespace varnok::platform {

void Held::Take(const KeyStep& step) {
  if (step.kind != KeyStep::Kind::Key) return;
  const bool down = (step.flags & KeyUp) == 0;
  if (step.vk == VkShift) shift = down;
  if (step.vk == VkControl) control = down;
}

unsigned long CharacterKeysym(const KeyStep& step, const Held& held) {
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
  return static_cast<unsigned long>(0x01000000 | c);
}

std::vector<unsigned long> Characters(const KeySequence& steps, std::vector<std::size_t>* at) {
  std::vector<unsigned long> chars;
  Held probe;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const unsigned long ch = CharacterKeysym(steps[i], probe);
    if (ch != NoSymbol) {
      chars.push_back(ch);
      if (at != nullptr) at->push_back(i);
    }
    probe.Take(steps[i]);
  }
  return chars;
}

std::vector<unsigned long> Distinct(const std::vector<unsigned long>& chars, std::size_t begin, std::size_t end) {
  std::vector<unsigned long> out;
  for (std::size_t c = begin; c < end; ++c)
    if (std::find(out.begin(), out.end(), chars[c]) == out.end()) out.push_back(chars[c]);
  return out;
}

const std::vector<unsigned long>& UsualCharacters() {
  static const std::vector<unsigned long> usual = [] {
    std::vector<unsigned long> out;
    for (char c : std::string("0123456789+ABCDEFXSGHIJKLMNOPQRTUVWYZ"))
      out.push_back(0x01000000UL | static_cast<unsigned long>(c));
    return out;
  }();
  return usual;
}

}  // namespace varnok::platform
