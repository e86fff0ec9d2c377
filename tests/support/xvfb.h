#pragma once
// A private X server (Xvfb) for one test program: it picks a free display
// itself, so test programs may run side by side.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace varnok::test {

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb() { Stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts `Xvfb -screen 0 WxHx24 -nolisten tcp` and waits until it accepts
  // clients. False (with the reason in error()) when it cannot be started.
  bool Start(int width = 1280, int height = 800);
  void Stop();
  // ":N", valid after a successful Start.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  // Sets DISPLAY for this process (and the children it starts).
  void Export() const;
  // Whether a client owns `selection` (say "_NET_SYSTEM_TRAY_S0": a tray is
  // up) on this server.
  bool SelectionOwned(const std::string& selection) const;
  // The server's process, -1 when it does not run.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// What a test program's desktop session has besides its X server, for the
// programs it starts there (input methods, toolkits' windows) to keep what
// they write and whom they talk to to themselves.
struct XSession {
  // HOME and the XDG configuration, cache, data and run-time folders in a
  // temporary folder of the program's own.
  bool privateHome = false;
  // A session bus of its own (DBUS_SESSION_BUS_ADDRESS).
  bool sessionBus = false;
};

// The X server of a whole test program, as a gtest environment: up before
// the first test (or at once with Start(), for a main that opens its Qt
// application on it before the tests run), DISPLAY pointing at it, and gone
// after the last. What uses the server (the Qt application) is kept with
// Keep and goes first: a Qt application whose server went ends the program.
class XvfbEnvironment : public ::testing::Environment {
 public:
  explicit XvfbEnvironment(int width = 1280, int height = 800, XSession session = {})
      : width_(width), height_(height), session_(session) {}
  // Starts the server (and what `session` asks for) once and exports
  // DISPLAY (and the session's variables); false (with the reason in
  // error()) when it cannot.
  bool Start();
  void SetUp() override { Start(); }
  void TearDown() override;
  template <typename T>
  T* Keep(std::shared_ptr<T> user) {
    users_.push_back(user);
    return user.get();
  }
  Xvfb& xvfb() { return xvfb_; }
  const std::string& display() const { return xvfb_.display(); }
  const std::string& error() const { return error_; }
  // HOME with a private home (its XDG folders are config, cache, data and
  // runtime below it); empty without.
  std::filesystem::path home() const { return home_ ? home_->path() : std::filesystem::path(); }

 private:
  void UseHome();

  int width_, height_;
  XSession session_;
  bool started_ = false;
  Xvfb xvfb_;
  std::optional<TempDir> home_;
  SessionBus bus_;
  std::string error_;
  std::vector<std::shared_ptr<void>> users_;  // destroyed last in, first out
};

// Registers a new XvfbEnvironment with gtest, which owns it.
XvfbEnvironment* AddXvfbEnvironment(int width = 1280, int height = 800, XSession session = {});

// Runs a shell command with DISPLAY set; returns its exit status and puts
// its standard output into `out` when given.
int RunWithDisplay(const std::string& display, const std::string& command, std::string* out = nullptr);

}  // namespace varnok::test
