#pragma once
// Web pages in a browser, as the accessibility bus shows them. A page is a
// document object (role "document web" or "document frame") inside the
// browser's window. The browsers answer a hit test with the deepest object
// at once, and that is often not a control: a button's caption is a text
// object of its own (Chromium's role "static", which the button does not
// even list among its children), a field holds a section. Such an object
// belongs to the control it lies in.
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/a11y/atspi_client.h"
#include "platform/control_id.h"

namespace varnok::platform::a11y {

inline constexpr uint32_t kRoleDocumentFrame = 82;
inline constexpr uint32_t kRoleDocumentWeb = 95;

// Whether a page's object of this role is a control of its own (a button,
// a field, a link, a box to tick ...), as opposed to a part of one.
bool IsPageControlRole(uint32_t role);

// How much of `path` (an object's, from its window) a press on that object
// counts for: inside a page, up to the nearest of the object and its
// parents that is a control, below the page's document; all of it outside a
// page, or when none is (a press on the page's text).
size_t PageControlLength(const std::vector<ControlPathStep>& path);

// The control with the keyboard focus inside `frame`, found in one call
// where the program offers one (browsers, GTK 3): the innermost focused
// object (a page's document says it has the focus too while a control in
// it has it). Nothing when the program offers no such call or none has the
// focus.
std::optional<AccRef> FocusedInOneCall(AtspiClient& bus, const AccRef& frame);

}  // namespace varnok::platform::a11y
