#include "platform/a11y/page_controls.h"

#include <gtest/gtest.h>

namespace varnok::platform::a11y {
namespace {

// Roles: 23 frame, 39 panel, 95 document web, 85 section, 43 push button,
// 116 static (a caption's text), 79 entry, 29 label, 73 paragraph, 88 link.
TEST(PageControlLength, APressInsideAPageCountsForTheNearestControlAboveTheDocument) {
  struct Case {
    const char* what;
    std::vector<ControlPathStep> path;
    size_t length;
  };
  const Case cases[] = {
      {"a button's caption", {{23, 0}, {39, 1}, {95, 0}, {85, 2}, {43, 0}, {116, 0}}, 5},
      {"a section inside a button", {{23, 0}, {95, 0}, {43, 1}, {85, 0}, {116, 0}}, 3},
      {"the button itself", {{23, 0}, {95, 0}, {85, 2}, {43, 1}}, 4},
      {"a section in a field", {{23, 0}, {95, 0}, {79, 0}, {85, 0}}, 3},
      {"a link inside a button: the link", {{23, 0}, {95, 0}, {43, 0}, {88, 0}, {116, 0}}, 4},
      {"the page's text", {{23, 0}, {95, 0}, {85, 0}, {73, 0}, {116, 0}}, 5},
      {"the document", {{23, 0}, {39, 0}, {95, 0}}, 3},
      {"a frame's button: no page", {{23, 0}, {39, 0}, {43, 0}, {29, 0}}, 4},
      {"the browser's own button above the page", {{23, 0}, {43, 1}, {39, 0}}, 3},
      {"a page in a page", {{23, 0}, {95, 0}, {43, 0}, {95, 0}, {85, 0}}, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(PageControlLength(c.path), c.length) << c.what;
}

}  // namespace
}  // namespace varnok::platform::a11y
