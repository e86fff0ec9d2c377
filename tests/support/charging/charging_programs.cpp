#include "support/charging/charging_programs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/a11y/atspi_controls.h"
#include "support/poll_until.h"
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

namespace varnok::test {

std::string Center(const platform::ForeignControl& c) {
  return std::to_string(c.x + c.width / 2) + " " + std::to_string(c.y + c.height / 2);
}

bool IsAmountField(const platform::ForeignControl& c) { return c.role == 61 || c.role == 79; }

namespace {
int Xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
}  // namespace

bool ChargingControls::List() {
  platform::a11y::AtspiForeignControls look;
  look.SetPatience(3000);  // a busy machine
  controls_ = look.ListControls(pid_);
  return !controls_.empty();
}

const platform::ForeignControl* ChargingControls::Button(const std::string& caption) const {
  for (const platform::ForeignControl& c : controls_)
    if (c.role == 43 && c.text == caption) return &c;
  return nullptr;
}

std::vector<platform::ForeignControl> ChargingControls::Fields() const {
  std::vector<platform::ForeignControl> out;
  for (const platform::ForeignControl& c : controls_)
    if (IsAmountField(c)) out.push_back(c);
  return out;
}

bool ChargingControls::Shown(const std::string& caption) const {
  const platform::ForeignControl* b = Button(caption);
  return b && b->width > 0 && b->height > 0 && b->x > -10000;
}

bool ChargingControls::ShowPage(const std::string& caption, const std::string& buttonOnIt) {
  // The page tab itself, or (GTK 4) its label.
  const platform::ForeignControl* tab = nullptr;
  for (const platform::ForeignControl& c : controls_)
    if ((c.role == 37 || c.role == 29) && c.text == caption && c.width > 0 && c.x > -10000 &&
        (!tab || c.width < tab->width))
      tab = &c;
  if (!tab || Xdo("mousemove " + Center(*tab) + " click 1") != 0) return false;
  return PollUntil([&] { return List() && Shown(buttonOnIt); }, 5000, 20);
}

bool ChargingControls::TypeInto(size_t field, const std::string& text) {
  if (field >= Fields().size()) return false;
  const uint32_t id = Fields()[field].id;
  // A busy machine: each look may take its time.
  platform::a11y::AtspiForeignControls look;
  look.SetPatience(3000);
  auto focused = [&] {
    auto f = look.FocusedControl();
    return f && f->id == id;
  };
  // Clicked where the listing places it; again where it places it then, if
  // the click came before the program had laid the page out (GTK 4 moves a
  // page's fields into place after it is shown).
  bool in = false;
  for (int attempt = 0; attempt < 3 && !in; ++attempt) {
    if (attempt > 0 && !List()) continue;
    std::optional<platform::ForeignControl> f;
    for (const platform::ForeignControl& c : Fields())
      if (c.id == id) f = c;
    if (!f || Xdo("mousemove " + Center(*f) + " click 1") != 0) return false;
    in = PollUntil(focused, 3000, 20);
  }
  if (!in) return false;
  if (Xdo("key ctrl+a BackSpace type '" + text + "'") != 0) return false;
  return PollUntil(
      [&] {
        if (!List()) return false;
        for (const platform::ForeignControl& c : Fields())
          if (c.id == id) return c.text == text;
        return false;
      },
      5000, 20);
}

}  // namespace varnok::test
