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
  slots.Reset({200, 201}, {});
  BindAndType(slots, "abc");  // the Shift level of 201 stays free
  BindAndType(slots, "a");
  BindAndType(slots, "b");
  const auto plan = slots.Plan(Keysyms("xy"));
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0], (BoundKey{201, U('x'), 1}));                    // the free one
  EXPECT_EQ(plan[1], (BoundKey{slots.KeycodeOf(U('c')), U('y'), 1}));  // typed the longest ago
}

TEST(KeySlots, ACharacterOnAShiftLevelStaysThere) {
  KeySlots slots;
  slots.Reset({200, 201}, {});
  BindAndType(slots, "abc");  // three on two keycodes: "c" on a Shift level
  EXPECT_EQ(slots.LevelOf(U('c')), 1);
  // Two would fit on the plain levels, but "c" is bound: only "x" is bound,
  // on the place still free, and "c" is typed from its Shift level.
  BindAndType(slots, "a");
  const auto plan = slots.Plan(Keysyms("xc"));
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].keysym, U('x'));
  EXPECT_EQ(plan[0].level, 1);
  EXPECT_NE(plan[0].keycode, slots.KeycodeOf(U('c')));
  slots.Apply(plan);
  EXPECT_EQ(slots.LevelOf(U('c')), 1);
  EXPECT_TRUE(slots.Plan(Keysyms("abcx")).empty());
}

TEST(KeySlots, EveryKeycodeCarriesACharacterOnItsPlainAndItsShiftLevel) {
  KeySlots slots;
  slots.Reset({200, 201, 202}, {});
  EXPECT_EQ(slots.size(), 6u);
  // Plain levels are taken before any Shift level.
  const auto plan = slots.Plan(Keysyms("ABCDE"));
  ASSERT_EQ(plan.size(), 5u);
  for (std::size_t i = 0; i < plan.size(); ++i) EXPECT_EQ(plan[i].level, i < 3 ? 0 : 1) << i;
  slots.Apply(plan);
  EXPECT_EQ(slots.On(200), (KeySlots::Levels{U('A'), U('D')}));
  EXPECT_EQ(slots.On(202), (KeySlots::Levels{U('C'), 0}));
  EXPECT_EQ(slots.LevelOf(U('E')), 1);
  EXPECT_EQ(slots.LevelOf(U('Z')), -1);
  // Freeing one level leaves the other where it is.
  slots.Apply({{200, 0, 1}});
  EXPECT_EQ(slots.On(200), (KeySlots::Levels{U('A'), 0}));
  EXPECT_EQ(slots.KeycodeOf(U('D')), 0);
}

TEST(KeySlots, WelcomeCharactersTakeOnlyWhatIsFree) {
  KeySlots slots;
  slots.Reset({200, 201, 202}, {});
  BindAndType(slots, "xy");
  // Four places are free (one plain level, then three Shift levels): the
  // needed character takes the plain one, the welcome ones what is left,
  // and none of the bound is given up for them.
  EXPECT_EQ(slots.Plan(Keysyms("q"), Keysyms("01234")),
            (std::vector<BoundKey>{{202, U('q'), 0}, {200, U('0'), 1}, {201, U('1'), 1}, {202, U('2'), 1}}));
  // Needed characters that are bound already leave the free places to them,
  // plain levels first; one that is needed or bound is not placed twice.
  EXPECT_EQ(slots.Plan(Keysyms("x"), Keysyms("xy01")), (std::vector<BoundKey>{{202, U('0'), 0}, {200, U('1'), 1}}));
}

TEST(KeySlots, ACharacterTheKeysNeedIsNeverReBound) {
  KeySlots slots;
  slots.Reset({200}, {});
  BindAndType(slots, "ab");
  BindAndType(slots, "a");
  // "b" is the least recently typed, but needed: only "a"'s place goes.
  const auto plan = slots.Plan({U('b'), U('z')});
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0], (BoundKey{200, U('z'), 0}));
}

TEST(KeySlots, ALayoutChangeKeepsWhatIsStillOursAndForgetsTheRest) {
  KeySlots slots;
  slots.Reset({200, 201, 202}, {});
  BindAndType(slots, "abcd");
  // 201 now belongs to the layout; 202 was emptied; 200 still carries "a"
  // and "d".
  slots.Reset({202, 205}, {{200, U('a'), 0}, {200, U('d'), 1}});
  EXPECT_EQ(slots.size(), 6u);
  EXPECT_EQ(slots.KeycodeOf(U('a')), 200);
  EXPECT_EQ(slots.LevelOf(U('d')), 1);
  EXPECT_EQ(slots.KeycodeOf(U('b')), 0);
  EXPECT_EQ(slots.KeycodeOf(U('c')), 0);
  EXPECT_EQ(slots.Bound(), (std::vector<BoundKey>{{200, U('a'), 0}, {200, U('d'), 1}}));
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
