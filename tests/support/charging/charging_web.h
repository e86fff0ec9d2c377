#pragma once
// The charging web page of tests/support/charging/web in a browser of
// Debian's: the page served on loopback by web/serve.py (every press of
// one of its buttons is written to a log as "pressed <caption> <amount>"),
// and Chromium or Firefox showing it with a fresh profile, started the way
// the administrator's guide says a counter starts them.
#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/a11y_bus.h"
#include "support/temp_dir.h"

namespace varnok::test {

// The page's server. Start waits until it listens.
class ChargingPage {
 public:
  bool Start(const std::string& pressedLog, std::string* why);
  void Stop() { server_.Stop(); }
  const std::string& url() const { return url_; }

 private:
  TempDir dir_;
  Background server_;
  std::string url_;
};

struct ChargingBrowser {
  const char* name;     // "Chromium", "Firefox"
  const char* program;  // on PATH
};
inline void PrintTo(const ChargingBrowser& b, std::ostream* os) { *os << b.name; }
const std::vector<ChargingBrowser>& ChargingBrowsers();

// The command line that starts `b` on `url` with the profile folder
// `profile` (new and empty, or kept from an earlier start of the same
// browser) in a 1000x760 window at 0,0 (Chromium; Firefox places its own
// at 0,0 without a window manager).
std::vector<std::string> BrowserCommand(const ChargingBrowser& b, const std::string& profile, const std::string& url);

// The environment the browsers get their accessibility from only the
// desktop's switch: the variables that would turn it on by themselves are
// removed from this process's environment.
void ClearAccessibilityVariables();

}  // namespace varnok::test
