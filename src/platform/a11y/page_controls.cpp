#include "platform/a11y/page_controls.h"

#include <algorithm>
#include <vector>

#include "platform/a11y/window_tree.h"

namespace varnok::platform::a11y {

bool IsPageControlRole(uint32_t role) {
  switch (role) {
    case 7:    // check box
    case 11:   // combo box
    case 40:   // password text
    case 43:   // push button
    case 44:   // radio button
    case 51:   // slider
    case 52:   // spin button
    case 61:   // text
    case 62:   // toggle button
    case 79:   // entry
    case 88:   // link
    case 98:   // list box
    case 129:  // push button menu
      return true;
    default:
      return false;
  }
}

namespace {

bool IsDocumentRole(uint32_t role) { return role == kRoleDocumentWeb || role == kRoleDocumentFrame; }

}  // namespace

std::optional<AccRef> PageControlOf(AtspiClient& bus, const AccRef& frame, const AccRef& hit) {
  // Up from the hit to the frame: the first control on the way counts if a
  // document lies above it.
  std::optional<AccRef> control;
  AccRef cur = hit;
  for (int depth = 0; depth < WindowTree::kMaxDepth && !(cur == frame); ++depth) {
    const std::optional<uint32_t> role = bus.Role(cur);
    if (!role) return std::nullopt;
    if (IsDocumentRole(*role)) return control ? *control : hit;
    if (!control && IsPageControlRole(*role)) control = cur;
    const std::optional<AccRef> parent = bus.Parent(cur);
    if (!parent) return std::nullopt;
    if (parent->IsNull()) break;
    cur = *parent;
  }
  return hit;  // not in a page
}

std::optional<AccRef> FocusedInOneCall(AtspiClient& bus, const AccRef& frame) {
  const std::vector<std::string> ifaces = bus.Interfaces(frame);
  if (std::find(ifaces.begin(), ifaces.end(), "org.a11y.atspi.Collection") == ifaces.end()) return std::nullopt;
  const std::vector<AccRef> focused = bus.DescendantsWithState(frame, kStateFocused);
  std::optional<AccRef> out;
  for (const AccRef& r : focused) {
    if (r == frame || r.IsNull()) continue;
    const std::optional<uint32_t> role = bus.Role(r);
    if (!role) continue;
    if (!out || !IsDocumentRole(*role)) out = r;  // the last one that is no document, in tree order
  }
  return out;
}

}  // namespace varnok::platform::a11y
