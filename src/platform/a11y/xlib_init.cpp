#include "platform/a11y/xlib_init.h"

#include <X11/Xlib.h>

namespace varnok::platform::a11y {
void InitXlibThreads() { XInitThreads(); }
}  // namespace varnok::platform::a11y
