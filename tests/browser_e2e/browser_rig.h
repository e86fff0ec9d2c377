#pragma once
// A counter whose charging program is the charging web page in a browser:
// a private X server and accessibility bus; the real program, started once
// in hook mode so that it turns the desktop's accessibility switch on; the
// browser started after it on the page; then the program again, watching
// the page's "收费" (entry 0, with its caption) and "预收" (entry 1, without)
// with the ids of the listing. For the browser tests and the bench.
#include <sys/types.h>

#include <optional>
#include <string>

#include "e2e/desktop.h"
#include "platform/foreign_controls.h"
#include "support/a11y_bus.h"
#include "support/charging/charging_web.h"
#include "support/temp_dir.h"

namespace varnok::e2e {

// Whether the process has a thread of that name.
bool HasThread(pid_t pid, const std::string& name);

// The page's controls as the listing gives them.
struct PageControls {
  std::optional<platform::ForeignControl> amount, charge, prepay, query;
  bool Complete() const { return amount && charge && prepay && query; }
};
PageControls ListPage(pid_t pid);

class BrowserRig {
 public:
  // Sets it all up; `ready` or `error` says how it went.
  void Start(const test::ChargingBrowser& b);
  // The browser's window that shows the page.
  bool FindWindow();
  PageControls Page() { return ListPage(browser.pid()); }

  std::string name;
  bool ready = false;
  std::string error;
  Desktop desk;
  test::AccessibilityBus bus;
  test::ChargingPage page;
  test::TempDir profile;
  test::Background browser;
  std::string window;
  PageControls controls;  // as first listed: the ids the settings hold

 private:
  void WriteIni(bool watch);
  void Fail(const std::string& why) { error = name + ": " + why; }
};

}  // namespace varnok::e2e
