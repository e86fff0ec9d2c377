#pragma once
// The AT-SPI roles as the controls' users see them.
#include <cstdint>
#include <string>

namespace varnok::platform::a11y {

// The AT-SPI role's name ("push button", "text", ...).
std::string RoleName(uint32_t role);

// Whether a control of the role holds text the operator types (its text is
// read through the Text interface, not its name).
bool IsEditRole(uint32_t role);

}  // namespace varnok::platform::a11y
