// The characters a key sequence types, as the injector binds them.
#include "platform/x11/typed_characters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok::platform {
namespace {

constexpr unsigned long U(char c) { return 0x01000000UL | static_cast<unsigned char>(c); }

KeySequence Down(std::initializer_list<int> vks) {
  KeySequence steps;
  for (int vk : vks) steps.push_back(KeyStep::Key(vk, KeyDown));
  return steps;
}

TEST(TypedCharacters, ShiftChoosesTheCaseAndCtrlOrNonCharactersTypeNone) {
  struct Case {
    const char* what;
    KeySequence steps;
    std::vector<unsigned long> chars;
    std::vector<std::size_t> at;
  };
  const KeySequence shifted = {KeyStep::Key(VkShift, KeyDown), KeyStep::Key('A', KeyDown),
                               KeyStep::Key('A', KeyUp), KeyStep::Key(VkShift, KeyUp), KeyStep::Key('A', KeyDown)};
  const KeySequence withCtrl = {KeyStep::Key(VkControl, KeyDown), KeyStep::Key('V', KeyDown),
                                KeyStep::Key(VkControl, KeyUp), KeyStep::Key('1', KeyDown)};
  const std::vector<Case> cases = {
      {"digits and capitals without Shift are plain", Down({'1', 'A', ' ', '~'}), {U('1'), U('a'), U(' '), U('~')},
       {0, 1, 2, 3}},
      {"Shift makes a capital, its release a small letter again", shifted, {U('A'), U('a')}, {1, 4}},
      {"a lower-case code with Shift is a capital", {KeyStep::Key(VkShift, KeyDown), KeyStep::Key('b', KeyDown)},
       {U('B')}, {1}},
      {"nothing while Ctrl is held", withCtrl, {U('1')}, {3}},
      {"Enter, keypad minus, pauses and key-ups are no characters",
       {KeyStep::Key(VkReturn, KeyDown), KeyStep::Key(VkSubtract, KeyDown), KeyStep::Pause(5),
        KeyStep::Key('7', KeyUp), KeyStep::Key(0x7F, KeyDown)},
       {},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> at;
    EXPECT_EQ(Characters(c.steps, &at), c.chars) << c.what;
    EXPECT_EQ(at, c.at) << c.what;
  }
}

TEST(TypedCharacters, DistinctKeepsTheFirstOfEachInOrder) {
  const std::vector<unsigned long> chars = {U('1'), U('2'), U('1'), U('3'), U('2')};
  EXPECT_EQ(Distinct(chars, 0, chars.size()), (std::vector<unsigned long>{U('1'), U('2'), U('3')}));
  EXPECT_EQ(Distinct(chars, 2, 4), (std::vector<unsigned long>{U('1'), U('3')}));
  EXPECT_TRUE(Distinct(chars, 3, 3).empty());
}

}  // namespace
}  // namespace varnok::platform
