#pragma once
// Web pages in a browser, as the accessibility bus shows them. A page is a
// document object (role "document web" or "document frame") inside the
// browser's window. The browsers answer a hit test with the deepest object
// at once, and that is often not a control: a button's caption is a text
// object of its own (Chromium's role "static", which the button does not
// even list among its children, so it has no path of its own), a field
// holds a section. Such an object belongs to the control it lies in.
#include <optional>

#include "platform/a11y/atspi_client.h"

namespace varnok::platform::a11y {

inline constexpr uint32_t kRoleDocumentFrame = 82;
inline constexpr uint32_t kRoleDocumentWeb = 95;

// Whether a page's object of this role is a control of its own (a button,
// a field, a link, a box to tick ...), as opposed to a part of one.
bool IsPageControlRole(uint32_t role);

// The object a press on `hit` (inside `frame`) counts for: inside a
// page, the nearest of hit and its parents that is a control, up to the
// page's document; hit itself outside a page or when none is (a press on
// the page's text). Nothing when a call failed.
std::optional<AccRef> PageControlOf(AtspiClient& bus, const AccRef& frame, const AccRef& hit);

// The control with the keyboard focus inside `frame`, found in one call
// where the program offers one (browsers, GTK 3): the innermost focused
// object (a page's document says it has the focus too while a control in
// it has it). Nothing when the program offers no such call or none has the
// focus.
std::optional<AccRef> FocusedInOneCall(AtspiClient& bus, const AccRef& frame);

}  // namespace varnok::platform::a11y
