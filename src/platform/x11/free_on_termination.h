#pragma once
// A termination signal (SIGTERM, SIGINT, SIGHUP) frees the keycodes the
// live injectors have bound, after the typing under way, before it ends the
// program as it would have. The handler only wakes a thread of its own,
// which does the X work. Only signals left at their default are taken over.
#include <functional>

namespace varnok::platform {

// Runs `free` on a termination signal, before the program ends, until
// StopFreeingOnTermination(owner). The first call takes the signals over.
void FreeOnTermination(const void* owner, std::function<void()> free);
void StopFreeingOnTermination(const void* owner);

}  // namespace varnok::platform
