#pragma once
// The desktop's accessibility switch: `IsEnabled` of `org.a11y.Status` on
// the session bus's `org.a11y.Bus`. Programs look at it when they start:
// Firefox and GTK build their trees for the bus when it is on, Chromium
// does when it is on and it was started with --force-renderer-accessibility.
// Turning it on does nothing for programs already running. at-spi keeps the
// value in the user's settings (dconf), so it stays on in later sessions.
#include <optional>
#include <string>

namespace varnok::platform::a11y {

// Sets the switch on; false with the reason when there is no session bus or
// no accessibility bus on it. Waits for the answer at most about a second.
bool TurnOnAccessibility(std::string* why);

// What the switch says now; nothing when it cannot be asked.
std::optional<bool> AccessibilityIsOn();

}  // namespace varnok::platform::a11y
