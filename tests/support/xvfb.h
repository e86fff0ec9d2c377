#pragma once
// A private X server (Xvfb) for one test program: it picks a free display
// itself, so test programs may run side by side.
#include <sys/types.h>

#include <string>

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

// Runs a shell command with DISPLAY set; returns its exit status and puts
// its standard output into `out` when given.
int RunWithDisplay(const std::string& display, const std::string& command, std::string* out = nullptr);

}  // namespace varnok::test
