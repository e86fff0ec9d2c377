#pragma once
// What the X server says about other programs' top-level windows: whose is
// on top at a point, whose has the focus, where a program's windows lie.
//
// Over an XCB connection of its own: XCB answers each request with its own
// reply or error, so a window that goes away in the middle of a look is a
// failed request, not a call of Xlib's process-wide error handler (which
// ends a program that set none), and nothing is shared with the Xlib state
// of the thread or program that uses this. Use one object from one thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;

namespace varnok::platform::a11y {

struct XTopWindow {
  uint32_t window = 0;  // the program's own window (inside a window manager's frame)
  int32_t pid = 0;      // its _NET_WM_PID
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

class XWindows {
 public:
  XWindows() = default;
  ~XWindows() { Close(); }
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  // Connects to DISPLAY; false when there is no X server.
  bool Open();
  void Close();
  bool Connected() const { return conn_ != nullptr; }

  // The window on top at a screen point, when its program says its pid.
  std::optional<XTopWindow> TopAt(int x, int y);
  // The pid of the program whose window has the input focus; 0 if unknown.
  int32_t FocusPid();
  // The shown top-level windows of a program.
  std::vector<XTopWindow> WindowsOf(int32_t pid);

 private:
  int32_t PidOf(uint32_t w);
  // `w`, or the window with a pid inside it (a window manager's frame).
  std::optional<XTopWindow> ClientIn(uint32_t w, int depth);
  bool Place(XTopWindow& t);

  xcb_connection_t* conn_ = nullptr;
  uint32_t root_ = 0;
  uint32_t pidAtom_ = 0;
};

}  // namespace varnok::platform::a11y
