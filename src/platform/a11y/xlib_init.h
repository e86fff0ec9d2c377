#pragma once
namespace varnok::platform::a11y {
// XInitThreads, for a program whose threads each use Xlib.
void InitXlibThreads();
}  // namespace varnok::platform::a11y
