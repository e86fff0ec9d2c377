#pragma once
// Whether the program's windows have somewhere to go, asked before any window
// system is touched, so that a start without a desktop can say so plainly.
#include <string>

namespace varnok::platform {

// True when the window system Qt will use is reachable: an X server at
// `display` (DISPLAY when empty) for the xcb platform; any other platform Qt
// is told to use (QT_QPA_PLATFORM, e.g. offscreen) is taken as it is.
// `reason` gets one line saying why not.
bool DisplayReachable(const std::string& display, std::string& reason);

}  // namespace varnok::platform
