#pragma once
// The characters a key sequence types, as the Unicode keysyms the injector
// binds on spare keycodes (0x01000000 | the character's code). Only the
// printable ASCII characters count; a step that is no character (a
// modifier, Enter, keypad minus, anything with Ctrl held) has none.
#include <cstddef>
#include <vector>

#include "platform/key_injector.h"

namespace varnok::platform {

// The modifiers the steps hold, as the steps say.
struct Held {
  bool shift = false;
  bool control = false;
  void Take(const KeyStep& step);
};

// The Unicode keysym of the character a key-down step types with `held`,
// or 0 (NoSymbol) for a step that is no character.
unsigned long CharacterKeysym(const KeyStep& step, const Held& held);

// The characters `steps` type, in order, and (when `at` is given) the step
// of each.
std::vector<unsigned long> Characters(const KeySequence& steps, std::vector<std::size_t>* at);

// The different ones of chars[begin, end), in order.
std::vector<unsigned long> Distinct(const std::vector<unsigned long>& chars, std::size_t begin, std::size_t end);

// What identifiers are mostly made of, as Unicode keysyms, the commonest
// first: digits, the sign of a decimal serial number, the letters of a
// hexadecimal one and of an identity-card number, then the capitals.
const std::vector<unsigned long>& UsualCharacters();

}  // namespace varnok::platform
