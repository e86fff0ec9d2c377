#pragma once
// The desktop bell of an X server: what the desktop makes of it (its bell
// sound, a visual bell, or nothing when the user turned it off) is the
// desktop's own setting, as a message beep should be.
#include <string>

namespace varnok::platform {

// Rings the bell of `display` (empty: the DISPLAY variable) at its base
// volume, on a connection of its own opened for the ring. False when no X
// server can be reached.
bool RingDesktopBell(const std::string& display = {});

}  // namespace varnok::platform
