#include "platform/a11y/page_controls.h"

#include <algorithm>
#include <vector>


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

size_t PageControlLength(const std::vector<ControlPathStep>& path) {
  for (size_t i = path.size(); i-- > 1;) {
    if (IsDocumentRole(path[i].role)) break;
    if (!IsPageControlRole(path[i].role)) continue;
    // The nearest control: it counts if a document lies above it.
    for (size_t d = i; d-- > 0;)
      if (IsDocumentRole(path[d].role)) return i + 1;
    break;
  }
  return path.size();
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
