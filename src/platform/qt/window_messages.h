#pragma once
// Window handles and posted messages. A handle is an integer that names one
// of the program's windows for as long as that window is registered. A
// key-down message (a key code and a parameter) posted to a handle travels
// through the window's event queue; the window's pre-translation sees it
// before it is dispatched.
//
// Posting works from any thread. Libraries loaded at run time get it in one
// of two ways: by resolving the C function VarnokPostKeyDown, which the
// program exports (it is linked with ENABLE_EXPORTS), or by being handed the
// pointer PostKeyDownEntry() returns.
#include <cstdint>

class QObject;
class QWidget;

namespace varnok::platform {

using WindowHandle = uintptr_t;  // 0 names no window

struct KeyDownMessage {
  WindowHandle window = 0;
  int key = 0;
  intptr_t param = 0;
};

// Implemented by a window that takes posted messages; called on the
// window's (the user-interface) thread.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Sees every message first; true when it consumed the message, which is
  // then not dispatched.
  virtual bool PreTranslateMessage(const KeyDownMessage&) { return false; }
  // The message's dispatch, when PreTranslateMessage passed it on.
  virtual void OnKeyDownMessage(const KeyDownMessage&) {}
};

// Gives `window` a handle for the registration's life. Construct and destroy
// on the user-interface thread, and never let it outlive the window (make it
// a member of the window's class). Messages still queued when it goes are
// dropped.
class WindowRegistration {
 public:
  WindowRegistration(QWidget* window, MessageTarget* target);
  ~WindowRegistration();
  WindowRegistration(const WindowRegistration&) = delete;
  WindowRegistration& operator=(const WindowRegistration&) = delete;

  WindowHandle handle() const { return handle_; }

 private:
  WindowHandle handle_ = 0;
  QObject* filter_ = nullptr;
};

// The registered window, or nullptr. User-interface thread only.
QWidget* WindowFromHandle(WindowHandle handle);
// The handle of a registered window, or 0.
WindowHandle HandleOfWindow(const QWidget* window);

// Queues a key-down message for the window; any thread. False when the
// handle names no registered window.
bool PostKeyDown(WindowHandle window, int key, intptr_t param);

using PostKeyDownFn = int (*)(uintptr_t window, int key, intptr_t param);
// The C entry point below, for handing to a library.
PostKeyDownFn PostKeyDownEntry();

}  // namespace varnok::platform

// Returns 1 when queued, 0 when the handle names no window.
extern "C" __attribute__((visibility("default"))) int VarnokPostKeyDown(uintptr_t window, int key, intptr_t param);
