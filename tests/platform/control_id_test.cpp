#include "platform/control_id.h"

#include <gtest/gtest.h>

#include <set>

namespace varnok::platform {
namespace {

TEST(ControlId, DependsOnEveryStepsRoleAndIndexAndIsNeverZero) {
  const std::vector<ControlPathStep> base = {{23, 0}, {20, 0}, {20, 1}, {43, 2}};
  const uint32_t id = ControlIdOfPath(base);
  EXPECT_EQ(id, ControlIdOfPath(base));
  EXPECT_NE(id, 0u);
  // Each of these is another place in the window.
  const std::vector<std::vector<ControlPathStep>> others = {
      {{23, 0}, {20, 0}, {20, 1}, {43, 3}},  // next sibling
      {{23, 0}, {20, 0}, {20, 2}, {43, 2}},  // same index in the next box
      {{23, 0}, {20, 0}, {20, 1}, {62, 2}},  // another role there
      {{16, 0}, {20, 0}, {20, 1}, {43, 2}},  // in a dialog, not a frame
      {{23, 0}, {20, 0}, {43, 2}},           // one level up
      {{23, 0}, {20, 1}, {20, 0}, {43, 2}},  // indexes swapped between levels
  };
  for (const auto& p : others) EXPECT_NE(ControlIdOfPath(p), id);
  // A grid of 40 x 40 controls in one box: all different.
  std::set<uint32_t> ids;
  for (int box = 0; box < 40; ++box)
    for (int i = 0; i < 40; ++i) ids.insert(ControlIdOfPath({{23, 0}, {39, box}, {43, i}}));
  EXPECT_EQ(ids.size(), 1600u);
}

TEST(ControlHandle, CarriesIdProcessAndWindowAndRefusesWhatDoesNotFit) {
  struct Case {
    ControlHandleFields parts;
    bool fits;
  };
  const Case cases[] = {
      {{0xFFFFFFFFu, (1 << 24) - 1, 127}, true},
      {{1, 1, 0}, true},
      {{0, 100, 0}, false},          // no control
      {{5, 0, 0}, false},            // no process
      {{5, 1 << 24, 0}, false},      // process id too large
      {{5, 100, 128}, false},        // window index too large
      {{5, 100, -1}, false},
  };
  for (const Case& c : cases) {
    const intptr_t h = MakeControlHandle(c.parts);
    EXPECT_EQ(h != 0, c.fits) << c.parts.id << " " << c.parts.pid << " " << c.parts.window;
    if (!c.fits) continue;
    EXPECT_GT(h, 0);
    ControlHandleFields back;
    ASSERT_TRUE(SplitControlHandle(h, back));
    EXPECT_EQ(back.id, c.parts.id);
    EXPECT_EQ(back.pid, c.parts.pid);
    EXPECT_EQ(back.window, c.parts.window);
  }
  ControlHandleFields p;
  EXPECT_FALSE(SplitControlHandle(0, p));
  EXPECT_FALSE(SplitControlHandle(-1, p));
  EXPECT_FALSE(SplitControlHandle(static_cast<intptr_t>(0x0000000500000000), p));  // id 0
}

}  // namespace
}  // namespace varnok::platform
