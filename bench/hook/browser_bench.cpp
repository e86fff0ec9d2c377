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
  bench::TypeAmount(d, {amount.x + amount.width / 2, amount.y + amount.height / 2});
  bench::PressPlan plan;
  // On the caption and on the padding, by turns.
  plan.at = [&](int i) {
    return i % 2 ? bench::Point{charge.x + 5, charge.y + 5}
                 : bench::Point{charge.x + charge.width / 2, charge.y + charge.height / 2};
  };
  plan.focusDialog = [&](Window dialog) { rig.desk.Focus(std::to_string(dialog)); };
  plan.afterClose = [&] { rig.desk.Focus(rig.window); };
  const bench::PressTimes times = bench::TimePresses(d, presses, plan);
  if (!times.closed) return std::fprintf(stderr, "browser_bench: the dialog did not close\n"), 1;
  bench::PrintPressTimes("收费", times, 50, 100);
  XCloseDisplay(d);
  return times.missed ? 1 : 0;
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
