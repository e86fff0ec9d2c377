#pragma once
// Beeps through the sound device: a sine tone of the asked pitch and length
// where ALSA can open a playback device, else silence of the same length.
// Either way Beep returns only after `ms` milliseconds. The message beep is
// the desktop bell.
#include <mutex>
#include <string>
#include <thread>

#include "platform/beeper.h"

namespace varnok::platform {

class AlsaBeeper : public Beeper {
 public:
  // `device` is an ALSA playback device name; `display` names the X display
  // whose bell is the message beep (empty: the DISPLAY variable).
  explicit AlsaBeeper(std::string device = "default", std::string display = {});
  // Waits for a message beep still sounding.
  ~AlsaBeeper() override;
  AlsaBeeper(const AlsaBeeper&) = delete;
  AlsaBeeper& operator=(const AlsaBeeper&) = delete;

  void Beep(int hz, int ms) override;
  // Rings the desktop bell; where no X server can be reached, plays a short
  // tone instead. Sounds on a thread of its own and returns at once; one
  // asked for while another is still sounding is left out.
  void MessageBeep() override;

  // Plays the tone; false when no playback device could be opened (nothing
  // was played). Does not pad the time.
  bool PlayTone(int hz, int ms);

  // Message beeps sounded so far, by what sounded them (a tone counts only
  // when the device played it).
  struct MessageBeeps {
    int bells = 0;
    int tones = 0;
  };
  MessageBeeps MessageBeepsSounded() const;

  // The tone of a message beep without a desktop bell.
  static constexpr int kMessageToneHz = 880;
  static constexpr int kMessageToneMs = 150;

 private:
  void SoundMessageBeep();

  std::string device_;
  std::string display_;
  mutable std::mutex mutex_;
  std::thread messageThread_;
  bool messageSounding_ = false;
  MessageBeeps sounded_;
};

}  // namespace varnok::platform
