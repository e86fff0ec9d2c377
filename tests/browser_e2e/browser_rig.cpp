#include "browser_e2e/browser_rig.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "platform/a11y/atspi_controls.h"
#include "platform/a11y/status_switch.h"
#include "platform/a11y/xlib_init.h"

namespace varnok::e2e {

using platform::ForeignControl;
using test::ChargingBrowser;

namespace {

constexpr int kRoleEntry = 79;
constexpr int kRolePushButton = 43;

}  // namespace

bool HasThread(pid_t pid, const std::string& name) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(e.path() / "comm");
    std::string n;
    if (std::getline(comm, n) && n == name) return true;
  }
  return false;
}

PageControls ListPage(pid_t pid) {
  PageControls page;
  std::optional<ForeignControl> lastEntry;
  for (const ForeignControl& c : platform::a11y::AtspiForeignControls().ListControls(pid)) {
    if (c.role == kRoleEntry) lastEntry = c;
    if (c.role != kRolePushButton || c.width <= 0) continue;
    if (c.text == "收费") {
      page.charge = c;
      page.amount = lastEntry;  // the field just before it in the page
    } else if (c.text == "预收") {
      page.prepay = c;
    } else if (c.text == "查询") {
      page.query = c;
    }
  }
  return page;
}

void BrowserRig::Start(const ChargingBrowser& b) {
  name = b.name;
  platform::a11y::InitXlibThreads();
  test::ClearAccessibilityVariables();
  // Wide enough for the settings dialog beside the browser's window.
  if (!desk.Start(1920, 1080)) return Fail(desk.error());
  if (!bus.Start()) return Fail(bus.error());
  // The program turns the switch on at its start; the browser comes later.
  WriteIni(false);
  if (!desk.StartVarnok()) return Fail("the program did not start; see " + desk.LogPath("varnok"));
  if (!test::PollUntil([] { return platform::a11y::AccessibilityIsOn().value_or(false); }, 10000))
    return Fail("the program did not turn the accessibility switch on");
  desk.Varnok().Stop();

  std::string why;
  if (!page.Start(desk.LogPath("pressed"), &why)) return Fail(why);
  if (!browser.Start(test::BrowserCommand(b, profile.path().string(), page.url()), desk.LogPath("browser")))
    return Fail(std::string(b.program) + " could not be started");
  const bool listed = test::PollUntil(
      [&] {
        if (kill(browser.pid(), 0) != 0) return true;  // gone: said below
        controls = ListPage(browser.pid());
        return controls.Complete();
      },
      60000);
  if (!listed || !controls.Complete())
    return Fail(std::string(b.program) + " did not show the charging page on the accessibility bus within 60 s" +
                (kill(browser.pid(), 0) != 0 ? " (it exited: is it installed?)" : "") + "; see " +
                desk.LogPath("browser"));
  if (!FindWindow()) return Fail("no window of " + std::string(b.program) + " shows the page");

  WriteIni(true);
  if (!desk.StartVarnok()) return Fail("the program did not start again; see " + desk.LogPath("varnok"));
  if (!test::PollUntil([&] { return HasThread(desk.Varnok().pid(), "varnok-hook"); }, 10000))
    return Fail("the monitor did not start; see " + desk.WorkDir() + "/Log/RidoZERA.log");
  ready = true;
}

// Hook mode on; with `watch` monitoring at start, entry 0 on "收费" with its
// caption, entry 1 on "预收" with none (the id alone decides).
void BrowserRig::WriteIni(bool watch) {
  std::vector<IniSection> ini{
      {"AUTOINPUT",
       {{"USEHOOK", "true"}, {"AutoHook", watch ? "1" : "0"}, {"IDXComm", "0"}, {"TimeSpan", "500"}}},
      {"SysMode", {{"KeyHookLibrary", KEYHOOK_PATH}, {"WebServiceLibrary", "-"}}}};
  if (watch)
    ini.push_back({"HOOK",
                   {{"Edit0", std::to_string(controls.amount->id)},
                    {"ButtonID0", std::to_string(controls.charge->id)},
                    {"Button0", "收费"},
                    {"Edit1", std::to_string(controls.amount->id)},
                    {"ButtonID1", std::to_string(controls.prepay->id)}}});
  desk.WriteIni(ini);
}

bool BrowserRig::FindWindow() {
  window.clear();
  for (const std::string& w : desk.Windows(browser.pid())) {
    std::string title;
    desk.Shell("xdotool getwindowname " + w, &title);
    if (title.find("收费台") != std::string::npos) window = w;
  }
  return !window.empty();
}

}  // namespace varnok::e2e
