#pragma once
// What the monitor's benches share: time and the operator's work elsewhere,
// beside the input sent through XTest and the waits for windows (x_input.h);
// the figures come from support/figures.h.
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

#include "hook/x_input.h"

namespace varnok::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The operator at work in other programs for `seconds`: about 8 keys a
// second into the text window and a click every second, alternately on the
// text window and at `other` (the centres); `focusText` gives the text window
// the focus again after each click. `keys` and `clicks` count what was sent.
struct Point {
  int x, y;
};
inline void WorkElsewhere(Display* d, Point text, Point other, int seconds, const std::function<void()>& focusText,
                          int& keys, int& clicks) {
  static const KeySym typed[] = {XK_a, XK_b, XK_c, XK_1, XK_2, XK_space, XK_d, XK_e, XK_Return};
  const auto w0 = Clock::now();
  while (Clock::now() - w0 < std::chrono::seconds(seconds)) {
    const Point at = clicks % 2 == 0 ? text : other;
    MoveTo(d, at.x, at.y);
    Button(d, true);
    Sleep(60);
    Button(d, false);
    ++clicks;
    focusText();
    for (int k = 0; k < 8; ++k) {
      Key(d, typed[keys++ % (sizeof typed / sizeof typed[0])]);
      Sleep(120);
    }
  }
}

}  // namespace varnok::bench
