#pragma once
// Beeps through the sound device: a sine tone of the asked pitch and length
// where ALSA can open a playback device, else silence of the same length.
// Either way Beep returns only after `ms` milliseconds.
#include <string>

#include "platform/beeper.h"

namespace varnok::platform {

class AlsaBeeper : public Beeper {
 public:
  // `device` is an ALSA playback device name.
  explicit AlsaBeeper(std::string device = "default");
  void Beep(int hz, int ms) override;
  // Nothing: the message beep has no sound of its own here.
  void MessageBeep() override {}

  // Plays the tone; false when no playback device could be opened (nothing
  // was played). Does not pad the time.
  bool PlayTone(int hz, int ms);

 private:
  std::string device_;
};

}  // namespace varnok::platform
