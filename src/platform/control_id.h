#pragma once
// Control ids and handles for the controls of other programs' windows.
//
// On this desktop another program's widgets carry no numeric id, so the
// program gives each one an id of its own making, from where the control
// sits in its window's accessibility tree:
//
//   the path from the top-level window (a frame, dialog or window) down to
//   the control, one step per level: the step's role (the AT-SPI role
//   number) and its position in its parent's list of children (0 for the
//   first; platform/a11y/window_tree.h makes every path, however the
//   control was found).
//   The top-level window's own role is the first step, with index 0.
//   id = FNV-1a (32 bit) over the steps, each step as two little-endian
//   32-bit words (role, index); an id that comes out 0 becomes 1.
//
// A program's tree is the same for a given build of it (its widgets are
// created in the same order every time: Qt counts hidden widgets too), so a
// control keeps its id across starts of the program; a text that changes
// (an amount typed, a caption) does not change it. Every control of one
// window gets a different id (FNV-1a's 32 bits make a clash among a
// window's few hundred controls a matter of chance below one in ten
// thousand); where the button's caption is stored beside its id, the
// caption is compared too, so a rearranged window does not silently stand
// another button in for the one chosen.
//
// The same ids are used by the settings dialog's pick, the charging-program
// watcher (libKeyHook.so), the deduction dialog's amount read and the
// control lister (varnok-controls).
//
// A handle names one control of one running program for as long as that
// program runs and its window stays as it is: 64 bits,
//   bits 0-31   the control id,
//   bits 32-55  the program's process id,
//   bits 56-62  the top-level window's index among the program's windows.
// The hook library passes it as the second parameter of its notification;
// SiblingText takes it back.
#include <cstdint>
#include <utility>
#include <vector>

namespace varnok::platform {

struct ControlPathStep {
  uint32_t role = 0;
  int32_t index = 0;
};

uint32_t ControlIdOfPath(const std::vector<ControlPathStep>& path);

struct ControlHandleFields {
  uint32_t id = 0;
  int32_t pid = 0;
  int32_t window = 0;
};

// 0 when the parts do not fit (id 0, a pid of 24 bits or more, a window
// index above 127).
intptr_t MakeControlHandle(const ControlHandleFields& parts);
// False for a handle no MakeControlHandle gives.
bool SplitControlHandle(intptr_t handle, ControlHandleFields& parts);

}  // namespace varnok::platform
