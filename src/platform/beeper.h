#pragma once
// Beeps. A real tone where there is a sound device, else silence of the same
// length: callers rely on the time a beep takes.

namespace varnok::platform {

class Beeper {
 public:
  virtual ~Beeper() = default;
  // Blocks for `ms` milliseconds.
  virtual void Beep(int hz, int ms) = 0;
  // The default message beep; does not block.
  virtual void MessageBeep() = 0;
};

// The beeper in force (a silent one that keeps the time until the program
// installs the sound-device beeper).
Beeper& CurrentBeeper();
// nullptr puts the default back.
void SetBeeper(Beeper* beeper);

// Keeps the time without a sound.
class SilentBeeper : public Beeper {
 public:
  void Beep(int hz, int ms) override;
  void MessageBeep() override {}
};

}  // namespace varnok::platform
