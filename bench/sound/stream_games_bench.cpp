// Figures of the sound output over whole games, through ALSA's default
// device (run it with scripts/with-null-sink.sh): ten games of the game's
// own calls, rounds growing to kRounds pads, the player's turn with pauses
// between key presses (after each of which the stream is played out and
// stopped, and starts again, as it does while a player thinks).
// Prints the underruns (goal: none on an idle machine), the tones in a
// recording of the sink's monitor against those played (a tone with a gap
// in it counts twice, one lost not at all), the latency of every change
// (clock step to sound leaving the device) and the processor time. With
// --load, two busy threads per core run meanwhile.
// Usage: stream_games_bench [--load] [GAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/sound/busy_load.h"
#include "bench/sound/figures.h"
#include "bench/sound/latency_probe.h"
#include "bench/sound/recording.h"
#include "sound/alsa_pcm.h"
#include "sound/stream_output.h"
#include "tests/support/fake_stream.h"
#include "tests/support/fakes.h"
#include "tests/support/real_clock_tone_player.h"

namespace {

using namespace tavlo;
using namespace std::chrono_literals;
using bench::ProcessCpuSeconds;

constexpr int kRounds = 4;
// The player's pauses before each key press, in turn.
const std::chrono::milliseconds kPauses[] = {300ms, 600ms, 900ms, 2600ms};

// One game's sound, call by call, as the game makes it: "l16", and every
// round three rests, the sequence played back (a rest before each pad), and
// the player's turn (a pause, the pad pressed, a rest). Returns the tones
// it played.
int PlayGame(sound::Music& player, int game) {
  int tones = 0;
  const char* pads[] = {"c", "d", "e", "f"};
  std::vector<int> sequence;
  std::size_t pause = static_cast<std::size_t>(game);
  player.PlayMusic("l16");
  for (int round = 1; round <= kRounds; ++round) {
    sequence.push_back((game * 7 + round * 3) % 4);
    for (int i = 0; i < 3; ++i) player.PlayMusic("n0");
    for (const int pad : sequence) {
      player.PlayMusic("n0");
      player.PlayMusic(pads[pad]);
      ++tones;
    }
    for (const int pad : sequence) {
      std::this_thread::sleep_for(kPauses[pause++ % std::size(kPauses)]);
      player.PlayMusic(pads[pad]);
      player.PlayMusic("n0");
      ++tones;
    }
  }
  std::this_thread::sleep_for(1500ms);  // "Play again?"
  return tones;
}

}  // namespace

int main(int argc, char** argv) {
  bool load = false;
  int games = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--load") {
      load = true;
    } else {
      games = std::atoi(argv[i]);
    }
  }
  const bench::BusyLoad busy(load);
  bench::Recorder recorder;
  bench::LatencyProbe probe;
  sound::OpenWatch opening;
  auto made = std::make_unique<sound::StreamToneOutput>(
      opening.Watching(probe.Watching([] { return sound::OpenAlsaPcm(sound::AlsaPcmRequest{}); })));
  if (opening.AwaitAnswer(10s) != true) {
    std::fprintf(stderr, "ALSA's default device did not open\n");
    return 1;
  }
  support::ExitingFatal fatal;
  sound::RealClockTonePlayer player(fatal, probe.Watching(std::move(made)));
  std::this_thread::sleep_for(1s);  // the title screen

  const double cpuBefore = ProcessCpuSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  int played = 0;
  for (int game = 0; game < games; ++game) played += PlayGame(player, game);
  while (!player.Idle()) std::this_thread::sleep_for(5ms);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  const double cpu = ProcessCpuSeconds() - cpuBefore;

  const auto figures = probe.Taken();
  std::printf("%d whole games of %d rounds over %.1f s%s:\n", games, kRounds, wall,
              load ? ", two busy threads per core" : ", idle machine");
  std::printf("  underruns: %ld\n", figures.underruns);
  if (recorder.Running()) {
    std::this_thread::sleep_for(300ms);  // the last tone reaches the sink
    const std::size_t heard = bench::FindTones(recorder.Stop()).size();
    std::printf("  recorded at the sink: %zu tones where %d were played%s\n", heard, played,
                heard == static_cast<std::size_t>(played) ? "" : " (a gap or a lost tone)");
  } else {
    std::printf("  not recorded (TAVLO_RECORD_MONITOR is not set)\n");
  }
  bench::PrintSpread("clock step to sound leaving device", figures.dueToSoundMs);
  std::printf("  processor time: %.3f%% of one core\n", 100 * cpu / wall);
  return 0;
}
