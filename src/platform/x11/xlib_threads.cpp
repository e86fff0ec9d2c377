#include "platform/xlib_threads.h"

#include <X11/Xlib.h>

namespace varnok::platform {
void InitXlibThreads() { XInitThreads(); }
}  // namespace varnok::platform
