#pragma once
// Xlib is used from more than one thread (the key injector types from the
// scan thread): XInitThreads must come before any other Xlib call in the
// process, so the program calls this first thing in main.
namespace varnok::platform {
void InitXlibThreads();
}  // namespace varnok::platform
