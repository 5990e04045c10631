#include "sound/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "sound/tick.h"

namespace tavlo::sound {
namespace {

// ALSA reports through this handler; the game's screen is no place for it.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
}

// What the PCM says it is, in the first line of its description.
bool DescribesItselfAs(snd_pcm_t* pcm, std::string_view what) {
  snd_output_t* out = nullptr;
  if (snd_output_buffer_open(&out) < 0) return false;
  bool found = false;
  if (snd_pcm_dump(pcm, out) >= 0) {
    char* text = nullptr;
    const std::size_t size = snd_output_buffer_string(out, &text);
    const std::string_view description(text, size);
    found = description.substr(0, description.find('\n')).find(what) != std::string_view::npos;
  }
  snd_output_close(out);
  return found;
}

// The sound server behind the PCM, as far as its description tells:
// PulseAudio's plugin names itself; PipeWire's and a device of its own are
// not told apart, and need not be.
StreamServer ServerBehind(snd_pcm_t* pcm) {
  return DescribesItselfAs(pcm, "PulseAudio") ? StreamServer::kPulseAudio : StreamServer::kOther;
}

class AlsaPcm : public PcmStream {
 public:
  AlsaPcm(snd_pcm_t* pcm, unsigned rate, snd_pcm_uframes_t buffer)
      : pcm_(pcm), rate_(rate), buffer_(buffer), traits_(TraitsOf(ServerBehind(pcm))) {}
  ~AlsaPcm() override { snd_pcm_close(pcm_); }
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  unsigned Rate() const override { return rate_; }
  long Capacity() const override { return static_cast<long>(buffer_); }

  long Queued() override {
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_XRUN) return -EPIPE;
    if (state == SND_PCM_STATE_SUSPENDED) return -ESTRPIPE;
    if (state == SND_PCM_STATE_DISCONNECTED) return -ENODEV;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail < 0) return static_cast<long>(avail);
    return static_cast<long>(buffer_) - static_cast<long>(avail);
  }

  long Write(const std::int16_t* samples, long count) override {
    const snd_pcm_sframes_t written =
        snd_pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(count));
    if (written == -EAGAIN) return 0;
    return static_cast<long>(written);
  }

  bool Recover(long error) override {
    if (error == -EAGAIN) return true;
    return snd_pcm_recover(pcm_, static_cast<int>(error), 1) >= 0;
  }

  void Drop() override {
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
  }

  StreamTraits Traits() const override { return traits_; }

  long Delay() override {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0) return -1;
    return static_cast<long>(delay);
  }

 private:
  snd_pcm_t* pcm_;
  unsigned rate_;
  snd_pcm_uframes_t buffer_;
  StreamTraits traits_;
};

// Every call checked; any refusal means no sound rather than odd sound.
bool Configure(snd_pcm_t* pcm, const AlsaPcmRequest& request, unsigned& rate,
               snd_pcm_uframes_t& buffer) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0) return false;
  if (snd_pcm_hw_params_set_channels(pcm, hw, 1) < 0) return false;
  rate = request.rate;
  if (snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0) return false;
  snd_pcm_uframes_t periodSize = request.periodSamples;
  if (snd_pcm_hw_params_set_period_size_near(pcm, hw, &periodSize, nullptr) < 0) return false;
  unsigned bufferTime = request.bufferMicroseconds;
  if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr) < 0) return false;
  if (snd_pcm_hw_params(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_get_buffer_size(hw, &buffer) < 0) return false;
  snd_pcm_uframes_t period = 0;
  if (snd_pcm_hw_params_get_period_size(hw, &period, nullptr) < 0) return false;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0) return false;
  snd_pcm_uframes_t start = static_cast<snd_pcm_uframes_t>(
      TimeToSamples(std::chrono::microseconds(request.startMicroseconds), rate));
  if (start > buffer) start = buffer;
  if (start == 0) start = 1;
  if (snd_pcm_sw_params_set_start_threshold(pcm, sw, start) < 0) return false;
  if (snd_pcm_sw_params_set_avail_min(pcm, sw, period) < 0) return false;
  if (snd_pcm_sw_params(pcm, sw) < 0) return false;
  return snd_pcm_prepare(pcm) >= 0;
}

}  // namespace

std::unique_ptr<PcmStream> OpenAlsaPcm(const AlsaPcmRequest& request) {
  SilenceAlsa();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, request.device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return nullptr;
  unsigned rate = 0;
  snd_pcm_uframes_t buffer = 0;
  if (!Configure(pcm, request, rate, buffer)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaPcm>(pcm, rate, buffer);
}

}  // namespace tavlo::sound
