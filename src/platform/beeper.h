#pragma once
// Beeps. A real tone where there is a sound device, else silence of the same
// length: callers rely on the time a beep takes.
#include <mutex>
#include <utility>
#include <vector>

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
// installs the sound-device beeper); tests install a recording one.
Beeper& CurrentBeeper();
// nullptr puts the default back.
void SetBeeper(Beeper* beeper);

// Keeps the time without a sound.
class SilentBeeper : public Beeper {
 public:
  void Beep(int hz, int ms) override;
  void MessageBeep() override {}
};

// Records every beep; waits the beep's length only when asked to.
class RecordingBeeper : public Beeper {
 public:
  explicit RecordingBeeper(bool keepTime = false) : keepTime_(keepTime) {}
  void Beep(int hz, int ms) override;
  void MessageBeep() override;
  // (hz, ms) per beep; a message beep is recorded as (0, 0).
  std::vector<std::pair<int, int>> Beeps() const;
  void Clear();

 private:
  bool keepTime_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int, int>> beeps_;
};

}  // namespace varnok::platform
