#pragma once
// One private desktop for an end-to-end test: its own X server, system
// directory (settings file, virtual reader), current directory and run-time
// folder, the real program and a text window of another program.
#include <sys/types.h>

#include <QColor>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/poll_until.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

namespace varnok::e2e {

// A child process of the test, in a process group of its own; stopped when
// the object goes.
class Child {
 public:
  Child() = default;
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv[0] (searched in PATH) in `cwd`, output appended to `logFile`.
  bool Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logFile);
  bool Running();
  // Waits up to `ms` for the end; true with the exit status (or 128 + signal).
  bool WaitExit(int ms, int* status = nullptr);
  // SIGTERM, then SIGKILL after a grace period.
  void Stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int lastStatus_ = -1;
};

using IniSection = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

class Desktop {
 public:
  Desktop();
  ~Desktop();

  // Starts the X server and points this process's environment (and so the
  // children's) at the private folders. False with the reason in error().
  bool Start(int width = 1280, int height = 800);
  const std::string& error() const { return error_; }
  const std::string& display() const { return xvfb_.display(); }
  int width() const { return width_; }
  int height() const { return height_; }

  std::string SystemDir() const { return (root_ / "system").string(); }
  std::string WorkDir() const { return (root_ / "work").string(); }
  std::string IniPath() const { return SystemDir() + "/ZaviVU.Ini"; }
  std::string ReaderDir() const { return SystemDir() + "/readers/0"; }
  std::string TypedPath() const { return (root_ / "typed.txt").string(); }
  std::string LogPath(const std::string& name) const { return (root_ / (name + ".log")).string(); }

  // Writes the settings file in the code page.
  void WriteIni(const std::vector<IniSection>& sections);
  // One value of the settings file as it stands (UTF-8); nullopt-like: the
  // bool tells whether the key is there.
  std::pair<bool, std::string> IniValue(const std::string& section, const std::string& key) const;

  // Runs a shell command on this display; its exit status.
  int Shell(const std::string& command, std::string* out = nullptr) const;

  // Window ids of a process: visible ones only, or all it owns.
  std::vector<std::string> Windows(pid_t pid, bool visibleOnly = true) const;
  // The first visible window of a process once it has one (within `ms`);
  // empty when none came.
  std::string FirstWindow(pid_t pid, int ms) const;
  bool IsViewable(const std::string& window) const;
  // x, y, width, height of a window on the screen.
  bool Geometry(const std::string& window, int& x, int& y, int& w, int& h) const;
  bool Focus(const std::string& window) const;
  std::string FocusedWindow() const;

  // The text window of another program (varnok-typing-target).
  bool StartTarget();
  const std::string& TargetWindow() const { return targetWindow_; }
  bool FocusTarget() const;
  std::string Typed() const;

  // The program, in its own current directory; waits for its floating window.
  bool StartVarnok();
  Child& Varnok() { return varnok_; }
  const std::string& MainWindow() const { return mainWindow_; }
  // The program's visible windows other than the floating one.
  std::vector<std::string> OtherWindows();
  // Whether the customer information window shows.
  bool InfoWindowShown();
  // After the card was taken off, with SHOW on: the information window goes
  // 3.5 s after the last pass that still saw the card, so once it has gone
  // the worker has seen the reader empty, and the card put on next is a new
  // one. False when it still shows after 15 s.
  bool CardSeenGone();

  // Starts another program on this desktop (a tray, a window manager).
  bool StartHelper(const std::vector<std::string>& argv, const std::string& name);
  // Whether a system tray is up on this desktop.
  bool TrayIsUp() const { return xvfb_.SelectionOwned("_NET_SYSTEM_TRAY_S0"); }
  // Starts openbox and waits until it manages windows: it says it runs a
  // little before, and a window mapped meanwhile may stay unmanaged, so a
  // probe window is shown again until it is framed.
  bool StartWindowManager();

  // The card tool on reader 0.
  bool PutCard(const std::string& sample, const std::string& extra = {}) const;
  bool RemoveCard() const;
  // Lines the reader library wrote for reader beeps.
  int ReaderBeeps() const;
  // Counts from now on how often reader 0 is opened: the reader library
  // opens the reader folder as a folder on every open (a worker opens it
  // when it starts), nothing else of the program does. False when the
  // folder cannot be watched.
  bool WatchReaderOpens();
  // The opens counted so far; -1 when not watching.
  int ReaderOpens();

  // The whole screen as the X server has it.
  QImage Screenshot() const;

  // Opens the floating window's menu with a right click; true once it shows.
  bool OpenMenuFromWindow();
  // Right-clicks a window and waits for a new window of the program.
  bool OpenMenuAt(const std::string& window, int x, int y);
  // Keys for the open menu (xdotool key names).
  void MenuKeys(const std::string& keys) const;

 private:
  test::TempDir root_;
  test::Xvfb xvfb_;
  std::string error_;
  int width_ = 0, height_ = 0;
  Child target_;
  std::string targetWindow_;
  Child varnok_;
  std::string mainWindow_;
  std::vector<std::unique_ptr<Child>> helpers_;
  int readerWatch_ = -1;  // inotify on the reader folder
  int readerOpens_ = 0;
};

}  // namespace varnok::e2e
