#pragma once
// What the monitor's benches share: time, the amount typed once, the press
// on the watched button timed to the deduction dialog, and the operator's
// work elsewhere, beside the input sent through XTest and the waits for
// windows (x_input.h); the figures come from support/figures.h.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hook/x_input.h"
#include "support/figures.h"

namespace varnok::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct Point {
  int x, y;
};

// The amount, once: a click into its field at `at` and "12.50" typed.
inline void TypeAmount(Display* d, Point at) {
  MoveTo(d, at.x, at.y);
  Button(d, true);
  Button(d, false);
  Sleep(200);
  for (KeySym ks : {XK_1, XK_2, XK_period, XK_5, XK_0}) Key(d, ks);
  Sleep(200);
}

// How a bench presses its watched button and closes the dialog; the loop
// is TimePresses.
struct PressPlan {
  // Where press `i` goes.
  std::function<Point(int)> at;
  // With a window manager the dialog comes in a new frame each time: wait
  // for the map of any window. Else the window that came the first time.
  bool newFrameEachTime = false;
  // Gives the dialog the focus for the Escape that closes it; empty where it
  // takes the focus itself when it shows.
  std::function<void(Window)> focusDialog;
  // After the dialog has gone; may be empty.
  std::function<void()> afterClose;
};

struct PressTimes {
  std::vector<double> shown;  // ms from the release to the dialog's map
  int missed = 0;             // presses after which no dialog came
  bool closed = true;         // false: a dialog did not close (the loop stopped)
};

// `presses` presses on the watched button (root's SubstructureNotify
// selected on `d`): from the release of the mouse button to the deduction
// dialog's MapNotify, then Escape and the wait for it to go.
inline PressTimes TimePresses(Display* d, int presses, const PressPlan& plan) {
  PressTimes out;
  Window dialog = 0;
  for (int i = 0; i < presses; ++i) {
    const Point at = plan.at(i);
    MoveTo(d, at.x, at.y);
    Sleep(20);
    Button(d, true);
    Sleep(40);
    while (XPending(d)) {  // nothing stale
      XEvent e;
      XNextEvent(d, &e);
    }
    Button(d, false);
    const auto t0 = Clock::now();
    const Window w = WaitMap(d, MapNotify, plan.newFrameEachTime ? 0 : dialog, 3000);
    if (!w) {
      ++out.missed;
      continue;
    }
    out.shown.push_back(Ms(Clock::now() - t0));
    dialog = w;
    Sleep(30);
    if (plan.focusDialog) plan.focusDialog(dialog);
    Key(d, XK_Escape);
    if (!WaitMap(d, UnmapNotify, dialog, 3000)) {
      out.closed = false;
      return out;
    }
    if (plan.afterClose) plan.afterClose();
    Sleep(60);
  }
  return out;
}

// The press figures beside their targets.
inline void PrintPressTimes(const std::string& button, const PressTimes& t, int targetMedian, int targetP90) {
  const Figures f = Summarise(t.shown);
  std::printf("release on %s -> deduction dialog mapped, %zu presses (%d missed):\n", button.c_str(), f.n, t.missed);
  std::printf("  median %.1f ms, p90 %.1f ms, worst %.1f ms   (target: median %d ms, p90 %d ms)\n", f.median, f.p90,
              t.shown.empty() ? 0.0 : *std::max_element(t.shown.begin(), t.shown.end()), targetMedian, targetP90);
}

// The operator at work in other programs for `seconds`: about 8 keys a
// second into the text window and a click every second, alternately on the
// text window and at `other` (the centres); `focusText` gives the text window
// the focus again after each click. `keys` and `clicks` count what was sent.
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
