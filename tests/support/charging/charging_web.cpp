#include "support/charging/charging_web.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/poll_until.h"

namespace varnok::test {

bool ChargingPage::Start(const std::string& pressedLog, std::string* why) {
  const std::string portFile = (dir_.path() / "port").string();
  if (!server_.Start({"python3", CHARGING_WEB_SERVER, portFile, pressedLog}, (dir_.path() / "server.log").string())) {
    if (why) *why = "the page's server did not start";
    return false;
  }
  // serve.py writes the port (by rename) once it listens.
  int port = 0;
  if (PollUntil(
          [&] {
            std::ifstream in(portFile);
            return in >> port && port > 0;
          },
          10000, 20)) {
    url_ = "http://127.0.0.1:" + std::to_string(port) + "/";
    return true;
  }
  if (why) *why = "the page's server did not listen within 10 s (python3 missing?)";
  return false;
}

const std::vector<ChargingBrowser>& ChargingBrowsers() {
  static const std::vector<ChargingBrowser> all = {{"Chromium", "chromium"}, {"Firefox", "firefox-esr"}};
  return all;
}

std::vector<std::string> BrowserCommand(const ChargingBrowser& b, const std::string& profile, const std::string& url) {
  if (std::string(b.name) == "Chromium") {
    std::vector<std::string> argv{b.program,
                                  // Without it Chromium gives the bus its window frames only.
                                  "--force-renderer-accessibility",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-quic",
                                  "--password-store=basic",
                                  "--window-position=0,0",
                                  "--window-size=1000,760",
                                  "--user-data-dir=" + profile};
    // Chromium's sandbox refuses to run as root.
    if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    argv.push_back(url);
    return argv;
  }
  // Firefox: no first-run pages, no updates or reports, no session restore.
  std::ofstream prefs(profile + "/user.js", std::ios::trunc);
  for (const char* p : {"browser.shell.checkDefaultBrowser\", false", "browser.aboutwelcome.enabled\", false",
                        "browser.startup.homepage_override.mstone\", \"ignore\"",
                        "datareporting.policy.dataSubmissionEnabled\", false",
                        "datareporting.policy.dataSubmissionPolicyBypassNotification\", true",
                        "toolkit.telemetry.reportingpolicy.firstRun\", false", "app.update.auto\", false",
                        "app.normandy.enabled\", false", "browser.sessionstore.resume_from_crash\", false",
                        "network.captive-portal-service.enabled\", false", "network.connectivity-service.enabled\", false",
                        "browser.tabs.warnOnClose\", false"})
    prefs << "user_pref(\"" << p << ");\n";
  return {b.program, "-no-remote", "-profile", profile, url};
}

void ClearAccessibilityVariables() {
  unsetenv("GNOME_ACCESSIBILITY");
  unsetenv("ACCESSIBILITY_ENABLED");
  unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
}

}  // namespace varnok::test
