#pragma once
// Typing into whatever window has the keyboard focus. The sequence to type is
// data, built by the caller; an injector only executes it.
#include <vector>

namespace varnok::platform {

// Virtual-key codes the sequences use (the classic desktop key codes).
enum VirtualKey : int {
  VkReturn = 13,
  VkShift = 16,
  VkControl = 17,
  VkSubtract = 109,  // numeric-keypad minus
};

// Key-event flags.
enum KeyFlags : int {
  KeyDown = 0,
  KeyDownExtended = 1,
  KeyUp = 2,
  KeyUpExtended = 3,
};

struct KeyStep {
  enum class Kind { Key, Pause };
  Kind kind = Kind::Key;
  int vk = 0;     // Key: the virtual-key code ('A'..'Z', '0'..'9', ' ', or the codes above)
  int flags = 0;  // Key: KeyFlags
  int ms = 0;     // Pause: milliseconds

  static KeyStep Key(int vk, int flags) { return {Kind::Key, vk, flags, 0}; }
  static KeyStep Pause(int ms) { return {Kind::Pause, 0, 0, ms}; }
  bool operator==(const KeyStep&) const = default;
};

using KeySequence = std::vector<KeyStep>;

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Executes the steps in order, pauses included. False when the display
  // cannot be reached.
  virtual bool Execute(const KeySequence& steps) = 0;
  // Gets ready to execute `steps` soon, so that executing them has less to
  // do then (an injector that binds keys binds what they need now).
  // Nothing goes to any window.
  virtual void Prepare(const KeySequence& /*steps*/) {}
};

}  // namespace varnok::platform
