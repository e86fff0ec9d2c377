#pragma once
// Beeps. The program's top makes the one beeper of the process (a real tone
// where there is a sound device, else silence of the same length) and hands
// it to every part that beeps: callers rely on the time a beep takes.

namespace varnok::platform {

class Beeper {
 public:
  virtual ~Beeper() = default;
  // Blocks for `ms` milliseconds.
  virtual void Beep(int hz, int ms) = 0;
  // The default message beep; does not block.
  virtual void MessageBeep() = 0;
};

}  // namespace varnok::platform
