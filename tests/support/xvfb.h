#pragma once
// A private X server (Xvfb) for one test program: it picks a free display
// itself, so test programs may run side by side.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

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

// The X server of a whole test program, as a gtest environment: up before
// the first test (or at once with Start(), for a main that opens its Qt
// application on it before the tests run), DISPLAY pointing at it, and gone
// after the last. What uses the server (the Qt application) is kept with
// Keep and goes first: a Qt application whose server went ends the program.
class XvfbEnvironment : public ::testing::Environment {
 public:
  explicit XvfbEnvironment(int width = 1280, int height = 800) : width_(width), height_(height) {}
  // Starts the server once and exports DISPLAY; false (with the reason in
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

 private:
  int width_, height_;
  bool started_ = false;
  Xvfb xvfb_;
  std::string error_;
  std::vector<std::shared_ptr<void>> users_;  // destroyed last in, first out
};

// Registers a new XvfbEnvironment with gtest, which owns it.
XvfbEnvironment* AddXvfbEnvironment(int width = 1280, int height = 800);

// Runs a shell command with DISPLAY set; returns its exit status and puts
// its standard output into `out` when given.
int RunWithDisplay(const std::string& display, const std::string& command, std::string* out = nullptr);

}  // namespace varnok::test
