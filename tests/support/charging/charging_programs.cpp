#include "support/charging/charging_programs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

#include "support/run_program.h"

namespace varnok::test {

const std::vector<ChargingToolkit>& ChargingToolkits() {
  static const std::vector<ChargingToolkit> all = {
      {"Gtk3", {CHARGING_GTK, "--gtk", "3", "--at", "40,40"}},
      {"Gtk4", {CHARGING_GTK, "--gtk", "4"}},
      {"Qt5", {CHARGING_QT, "--qt", "5", "--at", "40,40"}},
      {"Qt6", {CHARGING_QT, "--qt", "6", "--at", "40,40"}},
  };
  return all;
}

std::vector<std::string> QtChargingProgram() { return {CHARGING_QT, "--qt", "6", "--at", "40,40"}; }

bool TurnOnAccessibilityForCharging() {
  setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  std::string address;
  if (RunShell("dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress",
               &address) != 0)
    return false;
  address.erase(0, address.find_first_not_of(" \n"));
  address.erase(address.find_last_not_of(" \n") + 1);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  const Atom atom = XInternAtom(d, "AT_SPI_BUS", False);
  XChangeProperty(d, DefaultRootWindow(d), atom, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(address.data()), static_cast<int>(address.size()));
  XCloseDisplay(d);
  return !address.empty();
}

}  // namespace varnok::test
