#pragma once
// Beeps. The program's top makes the one beeper of the process (a real tone
// where there is a sound device, else silence of the same length) and hands
// it to every part that beeps: callers rely on the time a beep takes.

namespace varnok::platform {

// A beep: its frequency and length.
struct Tone {
  int hz;
  int ms;
};

// The program's two tones. Something was switched on or off (the worker, the
// output, the deduction)...
inline constexpr Tone kSwitchTone{800, 350};
// ...and something is wrong (a card that cannot be read, a customer not in
// order, a worker that cannot start).
inline constexpr Tone kAlarmTone{1000, 300};

class Beeper {
 public:
  virtual ~Beeper() = default;
  // Blocks for `ms` milliseconds.
  virtual void Beep(int hz, int ms) = 0;
  // The default message beep; does not block.
  virtual void MessageBeep() = 0;

  void Play(Tone tone) { Beep(tone.hz, tone.ms); }
};

}  // namespace varnok::platform
