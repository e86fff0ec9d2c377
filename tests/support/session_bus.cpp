#include "support/session_bus.h"

#include <unistd.h>

#include <cstdlib>

namespace varnok::test {

bool SessionBus::Start() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return false;
  }
  // The daemon writes its address, one line, once it accepts clients. It
  // runs in a session of its own, as a desktop's bus does: in the test's, a
  // test that keeps every core busy would hold up every message between the
  // input method and the programs it serves.
  daemon_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1], /*ownSession=*/true);
  close(fds[1]);
  // Without a daemon the pipe has no writer left and ends at once.
  const std::string address = ReadFirstLine(fds[0], 10000);
  if (address.empty()) {
    error_ = "no session bus (is dbus-daemon installed?)";
    Stop();
    return false;
  }
  address_ = address;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  return true;
}

}  // namespace varnok::test
