// browser_bench [--presses N] [--browsers chromium,firefox]
//
// The charging-program monitor with a charging web page: the real program
// with the real libKeyHook.so, the page of tests/support/charging/web in
// Debian's Chromium or Firefox, a private X server and accessibility bus
// (tests/browser_e2e/browser_rig.h). Prints per browser, beside the target:
// from the release of the mouse button on the page's watched "收费" (sent
// through XTest by this process) to the deduction dialog's MapNotify (its
// amount is set before it is shown): median, 90th percentile and worst over
// N presses (target: median 50 ms, p90 100 ms).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "browser_e2e/browser_rig.h"
#include "platform/a11y/xlib_init.h"

// Xlib after Qt (its macros clash with Qt's names).
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "press_timing.h"
#include "support/figures.h"

using namespace varnok;
using bench::Clock;

namespace {

int RunOne(const test::ChargingBrowser& b, int presses) {
  e2e::BrowserRig rig;
  rig.Start(b);
  if (!rig.ready) return std::fprintf(stderr, "browser_bench: %s\n", rig.error.c_str()), 1;
  std::printf("== %s (the charging page: a button in a form in a table in nested boxes)\n", b.name);
  Display* d = XOpenDisplay(rig.desk.display().c_str());
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  const platform::ForeignControl& charge = *rig.controls.charge;
  const platform::ForeignControl& amount = *rig.controls.amount;
  // The amount, once.
  rig.desk.Focus(rig.window);
  bench::MoveTo(d, amount.x + amount.width / 2, amount.y + amount.height / 2);
  bench::Button(d, true);
  bench::Button(d, false);
  bench::Sleep(200);
  for (KeySym ks : {XK_1, XK_2, XK_period, XK_5, XK_0}) bench::Key(d, ks);
  bench::Sleep(200);

  std::vector<double> shown;
  Window dialog = 0;
  int missed = 0;
  for (int i = 0; i < presses; ++i) {
    // On the caption and on the padding, by turns.
    const int x = i % 2 ? charge.x + 5 : charge.x + charge.width / 2;
    const int y = i % 2 ? charge.y + 5 : charge.y + charge.height / 2;
    bench::MoveTo(d, x, y);
    bench::Sleep(20);
    bench::Button(d, true);
    bench::Sleep(40);
    while (XPending(d)) {  // nothing stale
      XEvent e;
      XNextEvent(d, &e);
    }
    bench::Button(d, false);
    const auto t0 = Clock::now();
    const Window w = bench::WaitMap(d, MapNotify, dialog, 3000);
    if (!w) {
      ++missed;
      continue;
    }
    shown.push_back(bench::Ms(Clock::now() - t0));
    dialog = w;
    bench::Sleep(30);
    rig.desk.Focus(std::to_string(dialog));
    bench::Key(d, XK_Escape);
    if (!bench::WaitMap(d, UnmapNotify, dialog, 3000)) {
      std::fprintf(stderr, "browser_bench: the dialog did not close\n");
      return 1;
    }
    rig.desk.Focus(rig.window);
    bench::Sleep(60);
  }
  std::printf("release on 收费 -> deduction dialog mapped, %zu presses (%d missed):\n", shown.size(), missed);
  const bench::Figures f = bench::Summarise(shown);
  std::printf("  median %.1f ms, p90 %.1f ms, worst %.1f ms   (target: median 50 ms, p90 100 ms)\n", f.median, f.p90,
              shown.empty() ? 0.0 : *std::max_element(shown.begin(), shown.end()));
  XCloseDisplay(d);
  return missed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int presses = 50;
  std::string browsers = "chromium,firefox";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--presses")) presses = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--browsers")) browsers = argv[i + 1];
  }
  platform::a11y::InitXlibThreads();
  int status = 0;
  std::istringstream list(browsers);
  for (std::string name; std::getline(list, name, ',');) {
    const test::ChargingBrowser* found = nullptr;
    for (const test::ChargingBrowser& b : test::ChargingBrowsers()) {
      std::string n = b.name;
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (n == name) found = &b;
    }
    if (!found) return std::fprintf(stderr, "browser_bench: no browser %s\n", name.c_str()), 2;
    if (int r = RunOne(*found, presses)) status = r;
  }
  return status;
}
