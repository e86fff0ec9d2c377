#include "platform/a11y/roles.h"

namespace varnok::platform::a11y {

bool IsEditRole(uint32_t role) {
  switch (role) {
    case 61:  // text
    case 79:  // entry
    case 40:  // password text
    case 52:  // spin button
    case 73:  // paragraph
      return true;
    default:
      return false;
  }
}

std::string RoleName(uint32_t role) {
  switch (role) {
    case 16: return "dialog";
    case 20: return "filler";
    case 23: return "frame";
    case 29: return "label";
    case 30: return "layered pane";
    case 37: return "page tab";
    case 38: return "page tab list";
    case 39: return "panel";
    case 40: return "password text";
    case 43: return "push button";
    case 48: return "scroll bar";
    case 49: return "scroll pane";
    case 53: return "split pane";
    case 52: return "spin button";
    case 61: return "text";
    case 62: return "toggle button";
    case 67: return "unknown";
    case 68: return "viewport";
    case 69: return "window";
    case 73: return "paragraph";
    case 75: return "application";
    case 79: return "entry";
    default: return "role " + std::to_string(role);
  }
}

}  // namespace varnok::platform::a11y
