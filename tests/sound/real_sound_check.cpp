// The real-sound check, in two steps that real_sound_test.sh runs around a
// recording of the audio server's null sink:
//   real_sound_check play            plays the pattern through ALSA's default device;
//                                    exits 3 when the stream underran (it went on)
//   real_sound_check analyse FILE    checks the recording (s16le, mono, 48 kHz);
//                                    exits 4 when all it missed was a cut tone
//                                    heard late (the machine may have been late)
// The ideal schedule comes from the same pattern on the manual clock. Then
// two tones are cut kCutTicks after their clock step, to tell from their
// length how long after its step each was heard: a pad pressed after a
// pause, and the first tone of a typed-ahead game on a new stream.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/sound/cut_tone.h"
#include "bench/sound/latency_probe.h"
#include "bench/sound/recording.h"
#include "sound/alsa_pcm.h"
#include "sound/game_output.h"
#include "sound/stream_output.h"
#include "tests/support/fake_stream.h"
#include "tests/support/fakes.h"
#include "tests/support/manual_tone_player.h"
#include "tests/support/real_clock_tone_player.h"

namespace {

using namespace tavlo;
using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr int kUnderranStatus = 3;
constexpr int kHeardLateStatus = 4;
constexpr auto kSettleAfterOpening = 1s;
constexpr double kTickMs = 1.7164;
constexpr double kPitchToleranceHz = 2.0;
constexpr double kLengthToleranceMs = 0.5;
constexpr double kOnsetToleranceMs = 1.0;

// Two notes back to back (their gap alone between them), rests between
// others (gap and rest), and every pitch of the game.
constexpr int kRuns = 2;
// A pause between runs, as a player's between pads: the stream is played
// out and stopped in it, and starts again with the next run.
constexpr auto kPauseBetweenRuns = 500ms;
const std::vector<std::string> kPattern = {"l16", "c", "d", "n0", "e", "f", "n0", "d", "n0", "c"};

// A cut tone is heard within this of its clock step, on a shared machine,
// and not earlier than one server period (5.3 ms) after the cut: a tone
// that went on after its cut would be heard far longer.
constexpr double kHeardWithinMs = 15.0;
constexpr double kStopsWithinMs = 5.4;
constexpr auto kPause = 1500ms;
// Long, so that one that is not cut stands out.
const std::vector<std::string> kTypedAhead = {"l16", "n0", "n0", "n0", "n0", "l4 c"};
constexpr std::size_t kCutTones = 2;

// A player on a stream of its own, watched by the probe.
struct TappedPlayer {
  TappedPlayer(base::FatalReporter& fatal, bench::LatencyProbe& watching) : probe(watching) {
    auto made = std::make_unique<sound::StreamToneOutput>(opening.Watching(
        watching.Watching([] { return sound::OpenAlsaPcm(sound::AlsaPcmRequest{}); })));
    player =
        std::make_unique<sound::RealClockTonePlayer>(fatal, watching.Watching(std::move(made)));
  }
  bool Opened() { return opening.AwaitAnswer(10s) == true; }
  void CutAt(std::int64_t onset) const {
    std::this_thread::sleep_until(bench::CutTime(probe.RunStart(), onset));
    player->StopMusic();
  }
  const bench::LatencyProbe& probe;
  sound::OpenWatch opening;
  std::unique_ptr<sound::RealClockTonePlayer> player;
};

int Play() {
  support::ExitingFatal fatal;
  bench::LatencyProbe probe;
  {
    TappedPlayer tapped(fatal, probe);
    if (!tapped.Opened()) {
      std::fprintf(stderr, "ALSA's default device did not open\n");
      return 1;
    }
    // As the game's title screen does: a sound server takes a while to play
    // a new stream at all, and the output starts it on silence meanwhile.
    std::this_thread::sleep_for(kSettleAfterOpening);
    sound::RealClockTonePlayer& player = *tapped.player;
    // The pattern twice, with a pause long enough for the output to stop its
    // idle stream in between: the second run checks that a stream started
    // again still puts every tone on the samples of its ticks.
    for (int run = 0; run < kRuns; ++run) {
      if (run > 0) std::this_thread::sleep_for(kPauseBetweenRuns);
      for (const auto& music : kPattern) player.PlayMusic(music);
      while (!player.Idle()) std::this_thread::sleep_for(5ms);
    }
    // A pad pressed after a pause.
    std::this_thread::sleep_for(kPause);
    player.PlayMusic("l4 c");
    tapped.CutAt(0);
  }
  {
    // A game whose keys are all typed ahead, on a new stream.
    TappedPlayer tapped(fatal, probe);
    if (!tapped.Opened()) return 1;
    for (const auto& music : kTypedAhead) tapped.player->PlayMusic(music);
    tapped.CutAt(bench::OnsetTick(kTypedAhead, 0));
    std::this_thread::sleep_for(300ms);  // let the cut be heard
  }
  const auto figures = probe.Taken();
  std::printf("rate %u Hz, underruns %ld\n", figures.rate, figures.underruns);
  for (std::size_t i = 0; i < figures.dueToSoundMs.size(); ++i) {
    std::printf("change %zu: step to write %.2f ms, step to sound %.2f ms\n", i,
                figures.dueToWriteMs[i], figures.dueToSoundMs[i]);
  }
  return figures.underruns == 0 ? 0 : kUnderranStatus;
}

struct Tone {
  std::int64_t first, end;  // sample positions, [first, end)
  double hz;
};

double Ms(double samples) { return samples * 1000.0 / kRate; }

// Rising zero crossings, interpolated, over the tone's steady middle.
double PitchOf(const std::vector<std::int16_t>& s, std::int64_t first, std::int64_t end) {
  std::vector<double> rises;
  for (std::int64_t i = first + 48; i < end - 48; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0)
      rises.push_back(static_cast<double>(i - 1) + s[i - 1] / double(s[i - 1] - s[i]));
  }
  if (rises.size() < 2) return 0;
  return static_cast<double>(rises.size() - 1) * kRate / (rises.back() - rises.front());
}

// The recording's tones, each with its pitch.
std::vector<Tone> FindTones(const std::vector<std::int16_t>& s) {
  std::vector<Tone> tones;
  for (const bench::Tone& t : bench::FindTones(s))
    tones.push_back({t.first, t.end, PitchOf(s, t.first, t.end)});
  return tones;
}

bool CheckRun(const std::vector<Tone>& tones, const std::vector<sound::SoundedSegment>& idealTones);

int Analyse(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  const std::vector<std::int16_t> samples = bench::SamplesOf(bytes);
  std::printf("recording: %zu samples (%.1f ms)\n", samples.size(),
              Ms(static_cast<double>(samples.size())));

  support::ExitingFatal fatal;
  sound::ManualTonePlayer ideal(fatal);
  for (const auto& music : kPattern) ideal.PlayMusic(music);
  while (!ideal.Idle()) ideal.AdvanceTicks(1);
  std::vector<sound::SoundedSegment> idealTones;
  for (const auto& s : ideal.Sounded()) {
    if (s.hz != 0) idealTones.push_back(s);
  }

  const std::vector<Tone> recorded = FindTones(samples);
  if (recorded.size() != kRuns * idealTones.size() + kCutTones) {
    std::printf("FAIL: %zu tones recorded, %zu played\n", recorded.size(),
                kRuns * idealTones.size() + kCutTones);
    return 1;
  }
  bool ok = true;
  for (int run = 0; run < kRuns; ++run) {
    std::printf("run %d\n", run + 1);
    const auto from = recorded.begin() + static_cast<std::ptrdiff_t>(run * idealTones.size());
    ok = CheckRun(std::vector<Tone>(from, from + static_cast<std::ptrdiff_t>(idealTones.size())),
                  idealTones) &&
         ok;
  }
  const char* const cutNames[kCutTones] = {"a pad after a pause",
                                           "a typed-ahead game's first tone"};
  bool heardLate = false;
  for (std::size_t i = 0; i < kCutTones; ++i) {
    const Tone& cut = recorded[recorded.size() - kCutTones + i];
    const double latency =
        bench::CutToneLatencyMs(cut.end - cut.first, static_cast<unsigned>(kRate));
    const bool stopped = latency >= -kStopsWithinMs;
    const bool inTime = latency <= kHeardWithinMs;
    std::printf("%s %s: heard %.1f ms after its step (within %.0f, stopped at once)\n",
                stopped && inTime ? "ok  " : "FAIL", cutNames[i], latency, kHeardWithinMs);
    ok = ok && stopped;
    heardLate = heardLate || !inTime;
  }
  // Every tone of the pattern on its samples and every cut stopped at once,
  // but a cut tone heard late: a loaded machine can have woken the writer or
  // the server's graph late, which an attempt of its own tells apart from a
  // lag of the output's own.
  if (ok && heardLate) {
    std::printf("FAIL (heard late only)\n");
    return kHeardLateStatus;
  }
  ok = ok && !heardLate;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

// One run of the pattern against the ideal schedule, onsets relative to the
// run's first tone.
bool CheckRun(const std::vector<Tone>& tones,
              const std::vector<sound::SoundedSegment>& idealTones) {
  bool ok = true;
  const auto check = [&ok](bool good, const char* what, std::size_t i, double measured,
                           double wanted) {
    std::printf("%s tone %zu %s: %.3f (ideal %.3f)\n", good ? "ok  " : "FAIL", i, what, measured,
                wanted);
    ok = ok && good;
  };
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const Tone& t = tones[i];
    const auto& want = idealTones[i];
    check(std::abs(t.hz - want.hz) <= kPitchToleranceHz, "pitch Hz", i, t.hz, want.hz);
    const double length = Ms(static_cast<double>(t.end - t.first));
    check(std::abs(length - want.ticks * kTickMs) <= kLengthToleranceMs, "tone part ms", i, length,
          want.ticks * kTickMs);
    const double onset = Ms(static_cast<double>(t.first - tones[0].first));
    const double idealOnset =
        static_cast<double>(want.startTick - idealTones[0].startTick) * kTickMs;
    check(std::abs(onset - idealOnset) <= kOnsetToleranceMs, "onset ms", i, onset, idealOnset);
    if (i + 1 < tones.size()) {
      // The silence after a tone: its gap alone, or its gap and a rest.
      const double silence = Ms(static_cast<double>(tones[i + 1].first - t.end));
      const double idealGap = 9 * kTickMs;
      const double idealSilence =
          static_cast<double>(idealTones[i + 1].startTick - want.startTick - want.ticks) * kTickMs;
      if (idealSilence > idealGap + kTickMs) {
        check(std::abs(silence - idealGap - 75 * kTickMs) <= kLengthToleranceMs,
              "rest ms (silence less the gap)", i, silence - idealGap, 75 * kTickMs);
      } else {
        check(std::abs(silence - idealGap) <= kLengthToleranceMs, "gap ms", i, silence, idealGap);
      }
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "play" && argc == 2) return Play();
  if (mode == "analyse" && argc == 3) return Analyse(argv[2]);
  std::fprintf(stderr, "usage: %s play | analyse RECORDING\n", argv[0]);
  return 2;
}
