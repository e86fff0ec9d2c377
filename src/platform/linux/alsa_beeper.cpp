#include "platform/linux/alsa_beeper.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "platform/x11/desktop_bell.h"

namespace varnok::platform {
namespace {

constexpr unsigned kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// ALSA reports a missing card on stderr; a machine without sound is normal.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

}  // namespace

AlsaBeeper::AlsaBeeper(std::string device, std::string display)
    : device_(std::move(device)), display_(std::move(display)) {
  snd_lib_error_set_handler(&QuietAlsaErrors);
}

AlsaBeeper::~AlsaBeeper() {
  std::thread finishing;
  {
    std::lock_guard lock(mutex_);
    finishing = std::move(messageThread_);
  }
  if (finishing.joinable()) finishing.join();
}

void AlsaBeeper::MessageBeep() {
  std::lock_guard lock(mutex_);
  if (messageSounding_) return;
  // The last one has finished: its thread only has to be collected.
  if (messageThread_.joinable()) messageThread_.join();
  messageSounding_ = true;
  messageThread_ = std::thread([this] { SoundMessageBeep(); });
}

void AlsaBeeper::SoundMessageBeep() {
  const bool bell = RingDesktopBell(display_);
  const bool tone = !bell && PlayTone(kMessageToneHz, kMessageToneMs);
  std::lock_guard lock(mutex_);
  if (bell) ++sounded_.bells;
  if (tone) ++sounded_.tones;
  messageSounding_ = false;
}

AlsaBeeper::MessageBeeps AlsaBeeper::MessageBeepsSounded() const {
  std::lock_guard lock(mutex_);
  return sounded_;
}

bool AlsaBeeper::PlayTone(int hz, int ms) {
  if (ms <= 0) return true;
  snd_pcm_t* raw = nullptr;
  // Opened non-blocking so a busy device cannot hang the caller, then
  // switched to blocking writes.
  if (snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
  if (snd_pcm_nonblock(pcm.get(), 0) < 0) return false;
  if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         50000) < 0)
    return false;

  const size_t frames = static_cast<size_t>(kRate) * static_cast<size_t>(ms) / 1000;
  std::vector<int16_t> samples(frames);
  const double step = 2.0 * kPi * (hz > 0 ? hz : 0) / kRate;
  // Short ramps at both ends keep the tone free of clicks.
  const size_t ramp = std::min<size_t>(frames / 2, kRate / 200);
  for (size_t i = 0; i < frames; ++i) {
    double gain = 0.4;
    if (i < ramp) gain *= static_cast<double>(i) / ramp;
    if (frames - i <= ramp) gain *= static_cast<double>(frames - i) / ramp;
    samples[i] = static_cast<int16_t>(std::sin(step * static_cast<double>(i)) * gain * 32767.0);
  }
  size_t done = 0;
  while (done < frames) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), samples.data() + done, frames - done);
    if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  snd_pcm_drain(pcm.get());
  return true;
}

void AlsaBeeper::Beep(int hz, int ms) {
  const auto start = std::chrono::steady_clock::now();
  PlayTone(hz, ms);
  // A tone that failed, or finished early, is made up with silence: callers
  // rely on the time a beep takes.
  const auto end = start + std::chrono::milliseconds(ms > 0 ? ms : 0);
  std::this_thread::sleep_until(end);
}

}  // namespace varnok::platform
