// What the player hears, recorded at the null sink's monitor: how long after
// its clock step a tone is heard, through the game's sound output and
// through a plain ALSA client measured the same way in the same run. Run it
// with a server behind ALSA's default device:
//   scripts/with-null-sink.sh --server=pipewire build/heard_latency_bench [TIMES]
// or bench/sound/heard_latency.sh for both servers.
//
// The measure needs no clock shared with the recording: StopMusic silences
// at once, so a tone cut 63 ticks (108.1 ms) after its clock step is heard
// for 108.1 ms less its latency. Each case is a program of its own (a new
// stream), played TIMES times (10 by default), a pad after a long pause
// fewer times (after 7 s half as often, 30 s a fifth, 120 s a tenth, at
// least once): with TIMES 10 a server's run takes some 8 minutes. The worst
// and best are printed. A server's drop takes up to one of its periods, which a figure
// shows as a little less latency, for the game and the reference alike.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/sound/cut_tone.h"
#include "bench/sound/latency_probe.h"
#include "bench/sound/recording.h"
#include "sound/alsa_pcm.h"
#include "sound/sample_timeline.h"
#include "sound/stream_output.h"
#include "sound/stream_timing.h"
#include "sound/tick.h"
#include "tests/support/fake_stream.h"
#include "tests/support/fakes.h"
#include "tests/support/real_clock_tone_player.h"

namespace {

using namespace tavlo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::CutToneLatencyMs;
using bench::FindTones;
using bench::kCutTicks;
using bench::OnsetTick;
using bench::Recorder;
using bench::Tone;

constexpr unsigned kRate = 48000;
constexpr auto kTitle = 1s;          // the title screen before the first key
constexpr auto kPause = 1500ms;      // the player thinks before the measured key
constexpr auto kShortPause = 600ms;  // before the other keys of a turn
const char* const kPads[] = {"c", "d", "e", "f"};

// One program's worth of the game's sound: a new stream, and the calls.
class Program {
 public:
  Program() {
    auto output = std::make_unique<sound::StreamToneOutput>(
        opening_.Watching([] { return sound::OpenAlsaPcm(sound::AlsaPcmRequest{}); }));
    player_ =
        std::make_unique<sound::RealClockTonePlayer>(fatal_, probe_.Watching(std::move(output)));
  }
  bool Opened() { return opening_.AwaitAnswer(10s) == true; }
  void Play(const std::vector<std::string>& calls) {
    for (const auto& call : calls) player_->PlayMusic(call);
  }
  void AwaitIdle() {
    while (!player_->Idle()) std::this_thread::sleep_for(2ms);
  }
  // Cuts the tone whose clock step is tick `onset` of the current run.
  void CutAt(std::int64_t onset) {
    std::this_thread::sleep_until(bench::CutTime(probe_.RunStart(), onset));
    player_->StopMusic();
  }

 private:
  support::ExitingFatal fatal_;
  sound::OpenWatch opening_;
  bench::LatencyProbe probe_;  // for the start of each run
  std::unique_ptr<sound::RealClockTonePlayer> player_;
};

// The calls of a round's start: three rests, and the sequence played back.
std::vector<std::string> RoundCalls(int round, bool first) {
  std::vector<std::string> calls;
  if (first) calls.emplace_back("l16");
  for (int i = 0; i < 3; ++i) calls.emplace_back("n0");
  for (int i = 0; i < round; ++i) {
    calls.emplace_back("n0");
    calls.emplace_back(kPads[i % 4]);
  }
  return calls;
}

// Each case plays its tones and says how many it played before the one it
// cut; the recording is read in that order.
struct Case {
  const char* name;
  std::function<int()> play;  // tones heard whole before the cut one, or -1
  int everyNth = 1;           // played in every nth of the TIMES turns
  std::vector<double> latencyMs;
};

// A pad pressed after a pause in round `round`'s turn; the rounds before
// it are played whole, with their pauses.
int PadAfterPause(int round) {
  Program program;
  if (!program.Opened()) return -1;
  std::this_thread::sleep_for(kTitle);
  int whole = 0;
  for (int r = 1; r <= round; ++r) {
    program.Play(RoundCalls(r, r == 1));
    whole += r;
    program.AwaitIdle();
    if (r == round) break;
    for (int i = 0; i < r; ++i) {
      std::this_thread::sleep_for(kShortPause);
      program.Play({kPads[i % 4], "n0"});
      ++whole;
    }
    program.AwaitIdle();
  }
  std::this_thread::sleep_for(kPause);
  program.Play({kPads[0]});
  program.CutAt(0);
  return whole;
}

// A pad pressed `pause` after round 1's playback, the time a player may
// stop to think: a server may meanwhile have gone on without the stream.
int PadAfter(std::chrono::seconds pause) {
  Program program;
  if (!program.Opened()) return -1;
  std::this_thread::sleep_for(kTitle);
  program.Play(RoundCalls(1, true));
  program.AwaitIdle();
  std::this_thread::sleep_for(pause);
  program.Play({kPads[0]});
  program.CutAt(0);
  return 1;
}

// A change during playback: the last pad of round 4's playback.
int DuringPlayback() {
  Program program;
  if (!program.Opened()) return -1;
  std::this_thread::sleep_for(kTitle);
  const std::vector<std::string> calls = RoundCalls(4, true);
  program.Play(calls);
  program.CutAt(OnsetTick(calls, 3));
  return 3;
}

// A game whose keys are all typed ahead: its first tone, at once after the
// stream opens.
int TypedAhead() {
  Program program;
  if (!program.Opened()) return -1;
  const std::vector<std::string> calls = RoundCalls(1, true);
  program.Play(calls);
  program.CutAt(OnsetTick(calls, 0));
  return 0;
}

// The plain ALSA client: 256-sample periods, a stream that starts at its
// first write, the tone written from the moment of its step and kept 512
// samples ahead, dropped at the cut.
// It opens as a plain client would: without the property that keeps the
// game's stream on PipeWire's driver when stopped (a user's own choice of it
// stands).
std::unique_ptr<sound::PcmStream> OpenReference() {
  sound::AlsaPcmRequest request;
  request.startMicroseconds = 0;  // at the first sample
  setenv("PIPEWIRE_ALSA", "{ node.always-process = false }", 1);
  std::unique_ptr<sound::PcmStream> pcm = sound::OpenAlsaPcm(request);
  unsetenv("PIPEWIRE_ALSA");
  return pcm;
}

void Keep(sound::PcmStream& pcm, long ahead, bool tone, Clock::time_point until, bool drop) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(ahead));
  std::int64_t phase = 0;
  while (Clock::now() < until) {
    long queued = pcm.Queued();
    if (queued < 0) {
      pcm.Recover(queued);
      queued = 0;
    }
    const long want = ahead - queued;
    for (long i = 0; i < want; ++i, ++phase) {
      // About 264 Hz, at the game's height.
      const bool high = (phase / 91) % 2 == 0;
      samples[static_cast<std::size_t>(i)] =
          tone ? (high ? sound::kAmplitude : -sound::kAmplitude) : 0;
    }
    if (want > 0) pcm.Write(samples.data(), want);
    std::this_thread::sleep_for(1ms);
  }
  if (drop) pcm.Drop();
}

// The reference as a game might use it: a new stream at once; one played
// on the title's silence, stopped and started again after a pause; one
// left to run dry through the pause instead, held with the server, and
// started again from empty; or one that never stops, kept 512 samples
// ahead with silence until the step.
enum class ReferenceStart { kNewStream, kAfterPause, kHeldThroughPause, kRunning };

int Reference(ReferenceStart start) {
  const std::unique_ptr<sound::PcmStream> pcm = OpenReference();
  if (!pcm) return -1;
  constexpr long kAhead = 512;
  if (start == ReferenceStart::kAfterPause || start == ReferenceStart::kHeldThroughPause) {
    Keep(*pcm, kAhead, false, Clock::now() + kTitle, start == ReferenceStart::kAfterPause);
    std::this_thread::sleep_for(kPause);
  } else if (start == ReferenceStart::kRunning) {
    Keep(*pcm, kAhead, false, Clock::now() + kTitle, false);
  }
  const Clock::time_point step = Clock::now();
  // Stopped at the step, as a held stream is when a pad is pressed: the
  // stop's own time counts.
  if (start == ReferenceStart::kHeldThroughPause) pcm->Drop();
  Keep(*pcm, kAhead, true, step + sound::ToSteady(sound::Ticks{kCutTicks}), true);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int times = argc > 1 ? std::atoi(argv[1]) : 10;
  std::vector<Case> cases = {
      {"reference, new stream", [] { return Reference(ReferenceStart::kNewStream); }, 1, {}},
      {"reference, after a pause", [] { return Reference(ReferenceStart::kAfterPause); }, 1, {}},
      {"reference, held through it",
       [] { return Reference(ReferenceStart::kHeldThroughPause); },
       1,
       {}},
      {"reference, running stream", [] { return Reference(ReferenceStart::kRunning); }, 1, {}},
      {"pad after a pause, round 1", [] { return PadAfterPause(1); }, 1, {}},
      {"pad after a pause, round 4", [] { return PadAfterPause(4); }, 1, {}},
      {"pad after 1 s", [] { return PadAfter(1s); }, 1, {}},
      {"pad after 7 s", [] { return PadAfter(7s); }, 2, {}},
      {"pad after 30 s", [] { return PadAfter(30s); }, 5, {}},
      {"pad after 120 s", [] { return PadAfter(120s); }, 10, {}},
      {"change during playback", [] { return DuringPlayback(); }, 1, {}},
      {"first tone, typed ahead", [] { return TypedAhead(); }, 1, {}},
  };
  const char* server = std::getenv("TAVLO_SOUND_SERVER");
  std::printf("Heard latency through %s (%d of each, cut %lld ticks after its step)\n",
              server != nullptr ? server : "ALSA's default device", times,
              static_cast<long long>(kCutTicks));
  Recorder recorder;
  if (!recorder.Running()) {
    std::fprintf(stderr, "TAVLO_RECORD_MONITOR is not set: run under scripts/with-null-sink.sh\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);  // the recorder's own start
  // In turn, so that each case meets the server in every state alike.
  std::vector<std::pair<std::size_t, int>> played;  // case, whole tones before its cut
  for (int time = 0; time < times; ++time) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      if (time % cases[c].everyNth != 0) continue;
      const int whole = cases[c].play();
      if (whole < 0) {
        std::fprintf(stderr, "ALSA's default device did not open\n");
        return 1;
      }
      played.emplace_back(c, whole);
      std::this_thread::sleep_for(300ms);
    }
  }
  std::this_thread::sleep_for(500ms);
  const std::vector<Tone> tones = FindTones(recorder.Stop());

  std::size_t next = 0;
  int lost = 0;
  for (const auto& [c, whole] : played) {
    next += static_cast<std::size_t>(whole);
    if (next >= tones.size()) {
      ++lost;
      continue;
    }
    cases[c].latencyMs.push_back(CutToneLatencyMs(tones[next].end - tones[next].first, kRate));
    ++next;
  }
  if (next != tones.size() || lost > 0) {
    std::printf("  the recording holds %zu tones where %zu were played: a gap or a lost tone\n",
                tones.size(), next);
  }
  for (auto& each : cases) {
    if (each.latencyMs.empty()) continue;
    std::sort(each.latencyMs.begin(), each.latencyMs.end());
    std::printf("  %-28s heard after its step: best %5.1f  median %5.1f  worst %5.1f ms  (%zu)\n",
                each.name, each.latencyMs.front(), each.latencyMs[each.latencyMs.size() / 2],
                each.latencyMs.back(), each.latencyMs.size());
  }
  return 0;
}
