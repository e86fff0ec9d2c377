#pragma once
// Looking into other programs' windows: the control at a screen point, the
// text of a control near a pressed one, and a watcher that reports presses
// of chosen controls. Control ids and handles: platform/control_id.h.
//
// On X11 this goes over the accessibility bus (AT-SPI), which finds
// controls and reads their texts, and XInput2, which sees the mouse and
// keyboard (platform/a11y). A program that is not on the accessibility bus
// (a Qt program started without QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, for
// instance) shows no controls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/sibling_field.h"

namespace varnok::platform {

struct ForeignControl {
  intptr_t handle = 0;  // MakeControlHandle
  uint32_t id = 0;
  uint32_t role = 0;    // AT-SPI role number
  std::string roleName;
  // A button's caption, an edit's contents (UTF-8).
  std::string text;
  int32_t pid = 0;
  int32_t window = 0;  // index of its top-level window in its program
  int depth = 0;       // 0 for the top-level window
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

class ForeignControls : public SiblingFieldReader {
 public:
  // The innermost control under the screen point, in the window on top
  // there; nothing when no program on the accessibility bus has a window
  // there. Our own process's windows are left out.
  virtual std::optional<ForeignControl> ControlAt(int x, int y) = 0;
  // Why the last call found nothing, when it was a failure (no bus, a
  // program that did not answer); empty otherwise.
  virtual std::string Problem() const = 0;
};

// Reports presses of controls: a completed click (the left button pressed
// and released over the same control) or the activation from the keyboard
// (Space or Enter while the control has the focus). Keys are looked at only
// to recognise an activation; nothing typed is kept.
class PressWatcher {
 public:
  // Asked at the press, on the watcher's thread: is this a control whose
  // presses are wanted?
  using ChosenFn = std::function<bool(const ForeignControl&)>;
  // Called on the watcher's thread for every press of a chosen control;
  // `fields` reads the fields of the control's window as they are at the
  // press, on that thread (nobody waits on it).
  using PressFn = std::function<void(const ForeignControl&, SiblingFieldReader& fields)>;
  virtual ~PressWatcher() = default;
  // Starts watching on a thread of the watcher's own; false, with the
  // reason, when watching cannot be set up (no X server, no XInput2, no
  // accessibility bus). Waits for the set-up, never longer than about a
  // second.
  virtual bool Start(ChosenFn chosen, PressFn pressed, std::string* why) = 0;
  // Ends the thread and closes every connection; Start works again after.
  virtual void Stop() = 0;
  virtual bool Running() const = 0;
};

}  // namespace varnok::platform
