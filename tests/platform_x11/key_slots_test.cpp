// Which character goes on which spare keycode, across identifiers.
#include "platform/x11/key_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnok::platform {
namespace {

constexpr unsigned long U(char c) { return 0x01000000UL | static_cast<unsigned char>(c); }

std::vector<unsigned long> Keysyms(const std::string& text) {
  std::vector<unsigned long> out;
  for (char c : text) out.push_back(U(c));
  return out;
}

// Binds what `plan` says and types `text` on it, as the injector does.
void BindAndType(KeySlots& slots, const std::string& text) {
  std::vector<unsigned long> needed;
  for (unsigned long k : Keysyms(text))
    if (std::find(needed.begin(), needed.end(), k) == needed.end()) needed.push_back(k);
  slots.Apply(slots.Plan(needed));
  for (unsigned long k : Keysyms(text)) {
    ASSERT_NE(slots.KeycodeOf(k), 0);
    slots.Typed(k);
  }
}

TEST(KeySlots, BoundCharactersNeedNoNewBinding) {
  KeySlots slots;
  slots.Reset({200, 201, 202}, {});
  const auto first = slots.Plan(Keysyms("S10"));
  EXPECT_EQ(first.size(), 3u);
  slots.Apply(first);
  EXPECT_TRUE(slots.Plan(Keysyms("01S")).empty());
}

TEST(KeySlots, FreeKeycodesGoFirstThenTheLeastRecentlyTyped) {
  KeySlots slots;
  slots.Reset({200, 201, 202, 203}, {});
  BindAndType(slots, "abc");  // 203 stays free
  BindAndType(slots, "a");
  BindAndType(slots, "b");
  const auto plan = slots.Plan(Keysyms("xy"));
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].keycode, 203);                  // the free one
  EXPECT_EQ(plan[1].keycode, slots.KeycodeOf(U('c')));  // typed the longest ago
}

TEST(KeySlots, ACharacterTheKeysNeedIsNeverReBound) {
  KeySlots slots;
  slots.Reset({200, 201}, {});
  BindAndType(slots, "ab");
  BindAndType(slots, "a");
  // "b" is the least recently typed, but needed: only "a"'s keycode goes.
  const auto plan = slots.Plan({U('b'), U('z')});
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].keycode, slots.KeycodeOf(U('a')));
}

TEST(KeySlots, ALayoutChangeKeepsWhatIsStillOursAndForgetsTheRest) {
  KeySlots slots;
  slots.Reset({200, 201, 202}, {});
  BindAndType(slots, "abc");
  // 201 now belongs to the layout; 202 was emptied; 200 still carries "a".
  slots.Reset({202, 205}, {{200, U('a')}});
  EXPECT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots.KeycodeOf(U('a')), 200);
  EXPECT_EQ(slots.KeycodeOf(U('b')), 0);
  EXPECT_EQ(slots.KeycodeOf(U('c')), 0);
  EXPECT_EQ(slots.Bound(), (std::vector<BoundKey>{{200, U('a')}}));
}

TEST(KeySlots, RunsHoldAtMostAsManyDifferentCharactersAsKeycodes) {
  struct Case {
    std::string text;
    std::size_t slots;
    std::vector<std::size_t> starts;
  };
  const std::vector<Case> cases = {
      {"S1001", 3, {}},
      {"ABCDE", 5, {}},
      {"ABCDEF", 5, {5}},
      {"AABBCCDD", 2, {4}},
      {"ABCABCD", 3, {6}},
      {"ABCDEFGHIJKLMNOPQRSTU", 19, {19}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitIntoRuns(Keysyms(c.text), c.slots), c.starts) << c.text;
}

}  // namespace
}  // namespace varnok::platform
