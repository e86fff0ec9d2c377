#pragma once
// A D-Bus session bus of a test program's own (dbus-daemon), so that what
// the test starts (an input method, a toolkit's module) meets only its
// peers of this program, never the user's or another test program's.
#include <string>

#include "support/child_process.h"

namespace varnok::test {

class SessionBus {
 public:
  SessionBus() = default;
  ~SessionBus() { Stop(); }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Starts the daemon, waits (up to 10 s) for its address and points
  // DBUS_SESSION_BUS_ADDRESS of this process (and so of its children) at it.
  // False with the reason in error().
  bool Start();
  void Stop() { daemon_.Stop(); }
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  ChildProcess daemon_;
  std::string address_;
  std::string error_;
};

}  // namespace varnok::test
