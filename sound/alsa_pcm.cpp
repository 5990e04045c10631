/*
 * Opens an ALSA playback device, sets it up and wraps it as a PcmStream. OpenAlsaPcm runs the
 * steps in order: route ALSA's messages to the log, open, configure, ask which sound server
 * answers, log the result. A failed open or a refused setting is logged and returned as nullptr.
 * The handle passes to AlsaPcm only at the very end, so the refusal path before that closes it by
 * hand. Afterwards errors travel as negative errno values from Queued and Write, which the
 * stream's user hands to Recover.
 */
#include "sound/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

#include "sound/pipewire_alsa.h"
#include "sound/sound_log.h"
#include "sound/sound_servers.h"
#include "sound/tick.h"

namespace tavlo::sound {
namespace {

// ALSA reports through this handler: the game's screen is no place for its
// messages, the sound log is.
void LogAlsaError(const char* file, int line, const char* function, int error, const char* format,
                  ...) {
  if (!SoundLogging()) return;
  char message[160];
  va_list arguments;
  va_start(arguments, format);
  // The result is the length the whole text would have had, not what fitted: a message of 200
  // characters leaves 159 and a terminator in the buffer, so the loop below must start at 159 at
  // most.
  const int length = std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  // Some of its messages end in a new line; the log gives each its own.
  for (std::size_t end = std::min<std::size_t>(length > 0 ? length : 0, sizeof message - 1);
       end > 0 && message[end - 1] == '\n'; --end)
    message[end - 1] = '\0';
  if (error != 0) {
    LogSound("ALSA: %s (%s) [%s:%d %s]", message, snd_strerror(error), file, line, function);
  } else {
    LogSound("ALSA: %s [%s:%d %s]", message, file, line, function);
  }
}

void SendAlsaMessagesToTheLog() {
  static std::once_flag once;
  // The handler is one setting for the whole process, so later opens have no need to set it again.
  std::call_once(once, [] { snd_lib_error_set_handler(&LogAlsaError); });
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
  // The description points into the output's own buffer, so the search has to be finished before
  // this close.
  snd_output_close(out);
  return found;
}

// The sound server behind the PCM, as its plugin describes itself.
SoundServer ServerBehind(snd_pcm_t* pcm) {
  if (DescribesItselfAs(pcm, "PulseAudio")) return SoundServer::kPulseAudio;
  if (DescribesItselfAs(pcm, "PipeWire")) return SoundServer::kPipeWire;
  return SoundServer::kNone;
}

// Sole owner of the open handle: the destructor closes it, and copying is deleted because a second
// owner would close it again. With one channel an ALSA frame is one sample, so frame counts pass
// through unchanged.
class AlsaPcm : public PcmStream {
 public:
  AlsaPcm(snd_pcm_t* pcm, unsigned rate, snd_pcm_uframes_t buffer)
      : pcm_(pcm), rate_(rate), buffer_(buffer) {}
  ~AlsaPcm() override { snd_pcm_close(pcm_); }
  AlsaPcm(const AlsaPcm&) = delete;
  AlsaPcm& operator=(const AlsaPcm&) = delete;

  unsigned Rate() const override { return rate_; }
  long Capacity() const override { return static_cast<long>(buffer_); }

  long Queued() override {
    // The state is looked at first, so that a stream that has stopped is reported as an error for
    // Recover and not as a fill level.
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_XRUN) return -EPIPE;
    if (state == SND_PCM_STATE_SUSPENDED) return -ESTRPIPE;
    if (state == SND_PCM_STATE_DISCONNECTED) return -ENODEV;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail < 0) return static_cast<long>(avail);
    // ALSA reports free room, the caller wants the opposite: with a buffer of 2048 and 1536 free,
    // 512 samples are queued.
    return static_cast<long>(buffer_) - static_cast<long>(avail);
  }

  long Write(const std::int16_t* samples, long count) override {
    const snd_pcm_sframes_t written =
        snd_pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(count));
    // A full buffer is no failure on a non-blocking PCM; it counts as zero samples taken.
    if (written == -EAGAIN) return 0;
    return static_cast<long>(written);
  }

  bool Recover(long error) override {
    // Nothing is broken here, there was only no room. snd_pcm_recover handles interrupts,
    // underruns and suspends, and would hand this code back as a failure.
    if (error == -EAGAIN) return true;
    // The last argument keeps ALSA from printing its own message about the error.
    const int recovered = snd_pcm_recover(pcm_, static_cast<int>(error), 1);
    if (recovered < 0) {
      LogSound("sound: the device failed (%s) and did not recover: %s",
               snd_strerror(static_cast<int>(error)), snd_strerror(recovered));
    }
    return recovered >= 0;
  }

  void Drop() override {
    snd_pcm_drop(pcm_);
    // Dropping leaves the PCM stopped in a state that refuses writes; preparing it lets the next
    // samples in, and the start threshold applies afresh.
    snd_pcm_prepare(pcm_);
  }

  long Delay() override {
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0) return -1;
    return static_cast<long>(delay);
  }

 private:
  snd_pcm_t* pcm_;
  unsigned rate_;
  snd_pcm_uframes_t buffer_;
};

// What the device was set up to.
struct Setup {
  unsigned rate = 0;
  snd_pcm_uframes_t period = 0;
  snd_pcm_uframes_t buffer = 0;
};

// The first step a device refused, and ALSA's answer.
struct Refusal {
  const char* step;
  int error;
};

// Every call checked; any refusal means no sound rather than odd sound.
std::optional<Refusal> Configure(snd_pcm_t* pcm, const AlsaPcmRequest& request, Setup& setup) {
  std::optional<Refusal> refusal;
  // Passes success on as a bool, so that the && chains below end at the first refusal and
  // `refusal` names exactly that step.
  const auto done = [&refusal](int result, const char* step) {
    if (result < 0) refusal = Refusal{step, result};
    return result >= 0;
  };
  snd_pcm_hw_params_t* hw = nullptr;
  // This memory is on the stack of Configure itself and goes when it returns, so nothing is freed
  // on any path.
  snd_pcm_hw_params_alloca(&hw);
  // The wish goes in and the rate actually granted comes back in the same variable; it may differ
  // from kRateHz.
  setup.rate = kRateHz;
  snd_pcm_uframes_t periodSize = kPeriodSamples;
  auto bufferTime = static_cast<unsigned>(kBufferMicroseconds.count());
  // Each call narrows what the later ones can choose from. The buffer and period sizes are read
  // back only after snd_pcm_hw_params has fixed them, since the earlier calls settle for the
  // nearest value.
  const bool hwDone =
      done(snd_pcm_hw_params_any(pcm, hw), "its settings") &&
      done(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED),
           "interleaved access") &&
      done(snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16), "16-bit samples") &&
      done(snd_pcm_hw_params_set_channels(pcm, hw, 1), "one channel") &&
      done(snd_pcm_hw_params_set_rate_near(pcm, hw, &setup.rate, nullptr), "the rate") &&
      done(snd_pcm_hw_params_set_period_size_near(pcm, hw, &periodSize, nullptr), "the period") &&
      done(snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr), "the buffer") &&
      done(snd_pcm_hw_params(pcm, hw), "the settings") &&
      done(snd_pcm_hw_params_get_buffer_size(hw, &setup.buffer), "the buffer size") &&
      done(snd_pcm_hw_params_get_period_size(hw, &setup.period, nullptr), "the period size");
  if (!hwDone) return refusal;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  // Converted at the granted rate, not the requested one, so the threshold keeps its length in
  // time.
  snd_pcm_uframes_t start = static_cast<snd_pcm_uframes_t>(
      TimeToSamples(std::chrono::microseconds(request.startMicroseconds), setup.rate));
  // A threshold beyond the buffer could not be reached by writing, and the stream would not start:
  // 1500 samples with a buffer of 1024 become 1024. Zero is raised to 1, which starts at the first
  // sample.
  if (start > setup.buffer) start = setup.buffer;
  if (start == 0) start = 1;
  // Loading the current values first keeps the software settings that are not named here.
  const bool swDone =
      done(snd_pcm_sw_params_current(pcm, sw), "its start settings") &&
      done(snd_pcm_sw_params_set_start_threshold(pcm, sw, start), "the start threshold") &&
      done(snd_pcm_sw_params_set_avail_min(pcm, sw, setup.period), "the wake-up size") &&
      done(snd_pcm_sw_params(pcm, sw), "the start settings") &&
      done(snd_pcm_prepare(pcm), "getting ready to play");
  if (!swDone) return refusal;
  return std::nullopt;
}

const char* NameOf(SoundServer server) {
  switch (server) {
    case SoundServer::kPulseAudio:
      return "PulseAudio";
    case SoundServer::kPipeWire:
      return "PipeWire";
    case SoundServer::kNone:
      break;
  }
  return "no sound server";
}

// The PCM opened, with the properties the game asks of PipeWire for this
// open only (sound/pipewire_alsa.h).
int OpenPcm(snd_pcm_t** pcm, const char* device) {
  // It has to be a named object: it then lives until snd_pcm_open has returned, and the
  // environment is put back right after.
  const PipeWireAlsaForOpen properties;
  return snd_pcm_open(pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
}

}  // namespace

std::unique_ptr<PcmStream> OpenAlsaPcm(const AlsaPcmRequest& request) {
  // Comes before the open, so that what ALSA says about a failing open reaches the log too.
  SendAlsaMessagesToTheLog();
  snd_pcm_t* pcm = nullptr;
  if (const int error = OpenPcm(&pcm, request.device); error < 0) {
    LogSound("sound: cannot open ALSA device \"%s\": %s", request.device, snd_strerror(error));
    return nullptr;
  }
  Setup setup;
  if (const std::optional<Refusal> refusal = Configure(pcm, request, setup)) {
    LogSound("sound: ALSA device \"%s\" refused %s: %s", request.device, refusal->step,
             snd_strerror(refusal->error));
    snd_pcm_close(pcm);
    return nullptr;
  }
  const SoundServer server = ServerBehind(pcm);
  LogSound("sound: opened ALSA device \"%s\" (%s): %u Hz, period %lu samples, buffer %lu samples",
           request.device, NameOf(server), setup.rate, static_cast<unsigned long>(setup.period),
           static_cast<unsigned long>(setup.buffer));
  return std::make_unique<AlsaPcm>(pcm, setup.rate, setup.buffer);
}

}  // namespace tavlo::sound
