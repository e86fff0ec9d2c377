#pragma once
// Test seam of the rotation: a hook that runs at each step of it, so that a
// test can kill the writer at the worst moments and show that no line is
// lost or doubled.
#include <string>

namespace varnok::log {

enum class RotationStep {
  Renamed,  // the active file has been set aside under its pending name
  Copied,   // the dated copy is complete, the set-aside file still there
};

// `dated` is the copy's path. nullptr removes the hook.
using RotationHook = void (*)(RotationStep step, const std::string& dated);
void SetRotationHookForTesting(RotationHook hook);

}  // namespace varnok::log
