#pragma once
// What the monitor's benches share: presses sent through XTest from outside
// the program, and the wait for the deduction dialog's window to be mapped.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace varnok::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

inline void MoveTo(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
}
inline void Button(Display* d, bool down) {
  XTestFakeButtonEvent(d, 1, down, CurrentTime);
  XFlush(d);
}
inline void Key(Display* d, KeySym ks) {
  const KeyCode kc = XKeysymToKeycode(d, ks);
  XTestFakeKeyEvent(d, kc, True, CurrentTime);
  XTestFakeKeyEvent(d, kc, False, CurrentTime);
  XFlush(d);
}

// Waits for a map (or unmap) of a top-level window; 0 on time-out.
inline Window WaitMap(Display* d, int type, Window which, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && type == MapNotify && (which == 0 || e.xmap.window == which)) return e.xmap.window;
      if (e.type == UnmapNotify && type == UnmapNotify && e.xunmap.window == which) return which;
    }
    Sleep(0);
    std::this_thread::yield();
  }
  return 0;
}

}  // namespace varnok::bench
