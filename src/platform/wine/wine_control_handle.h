#pragma once
// A control of a Wine program as the rest of the program sees controls: its
// handle (platform/control_id.h) holds its id, the Linux process id of its
// window's program and a window index no accessibility window has.
#include <cstdint>

#include "platform/foreign_controls.h"
#include "platform/wine/wine_protocol.h"

struct xcb_connection_t;

namespace varnok::platform::wine {

// The window index in the handle of a control of a Wine program
// (platform/control_id.h): no accessibility window has it.
constexpr int32_t kWineWindowIndex = 127;

// A Wine control as the rest of the program sees controls: its handle
// holds its id, the Linux process id of its window's program and
// kWineWindowIndex.
ForeignControl ToForeignControl(const WineControl& c, int32_t pid);
// Whether a handle names a control of a Wine program.
bool IsWineHandle(intptr_t handle);
// The Linux process id of a Wine program's X window (_NET_WM_PID); 0 when
// it cannot be read.
int32_t PidOfXWindow(xcb_connection_t* c, uint64_t window);

}  // namespace varnok::platform::wine
