// Figures of the tone player on the real clock:
//   - lateness of clock steps over 3000 ticks (median, p99, max) and the
//     drift at the end (goals: p99 < 0.2 ms, drift < 1 tick). The clock
//     wakes only at the ticks at which something changes and steps the ticks
//     between at once, so the steps measured are those wake-ups: in the
//     game's playback pattern and, for more of them, in notes of length 64;
//   - each PlayMusic return against its ideal tick in the game's playback
//     pattern (goal: p99 < 0.5 ms);
//   - beside each lateness, a plain condition variable wait to the same
//     deadlines, on a thread like the one that waits in the player: what the
//     system's wake-ups allow without any player;
//   - processor time while playing continuously and while idle (goals:
//     < 2% and < 0.2% of one core);
//   - with --alsa, the output latency: clock step to sample written, and on
//     to the sound leaving the device by its reported delay;
//   - with --server-view COMMAND as well, the server's own view once a
//     second while the playback pattern plays (COMMAND prints its buffer
//     and sink latency in ms), less what was written ahead of the clock.
// With --load, two busy threads per core run meanwhile, in a process of
// their own.
// Usage: tone_clock_bench [--alsa [--server-view COMMAND]] [--load]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/background_thread.h"
#include "bench/sound/busy_load.h"
#include "bench/sound/figures.h"
#include "bench/sound/latency_probe.h"
#include "sound/alsa_pcm.h"
#include "sound/game_output.h"
#include "sound/stream_output.h"
#include "sound/tick.h"
#include "tests/support/fake_stream.h"
#include "tests/support/fakes.h"
#include "tests/support/manual_tone_player.h"
#include "tests/support/real_clock_tone_player.h"
#include "tests/support/recording_output.h"

namespace {

using namespace tavlo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::PrintSpread;
using bench::ProcessCpuSeconds;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

using Recording = sound::RecordingOutput;

// The steps of the latest run (its Stepped and End calls) and its tick 0.
struct RunSteps {
  Clock::time_point start;
  std::vector<Recording::Record> steps;
};
RunSteps LatestRun(const Recording& recording) {
  const auto records = recording.Records();
  RunSteps run{recording.Start(), {}};
  for (const auto& r : records) {
    if (r.kind == Recording::Kind::kBegin) run.steps.clear();
    if (r.kind == Recording::Kind::kStepped || r.kind == Recording::Kind::kEnd)
      run.steps.push_back(r);
  }
  return run;
}

// The plain reference: a bare condition variable waited on to deadlines as
// far apart as `ticks`, from now on, by the calling thread. What the
// system's own wake-ups allow, beside the player's figure.
std::vector<double> PlainWaitLateness(const std::vector<std::int64_t>& ticks) {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  const Clock::time_point start = Clock::now();
  std::vector<double> lateness;
  lateness.reserve(ticks.size());
  for (const std::int64_t tick : ticks) {
    const Clock::time_point deadline = start + sound::ToSteady(sound::Ticks{tick});
    while (never.wait_until(lock, deadline) == std::cv_status::no_timeout) {
    }
    lateness.push_back(Ms(Clock::now() - deadline));
  }
  return lateness;
}

// The same, on a thread started as the player's clock thread is.
std::vector<double> PlainWaitLatenessOnASoundThread(const std::vector<std::int64_t>& ticks) {
  std::vector<double> lateness;
  base::StartBackgroundThread([&] { lateness = PlainWaitLateness(ticks); }).join();
  return lateness;
}

void ClockOver3000Ticks(sound::RealClockTonePlayer& player, const Recording& recording,
                        const char* what, const std::vector<std::string>& calls) {
  for (const auto& music : calls) player.PlayMusic(music);
  while (!player.Idle()) std::this_thread::sleep_for(10ms);
  const auto [start, steps] = LatestRun(recording);
  std::vector<double> lateness;
  lateness.reserve(steps.size());
  for (const auto& s : steps) {
    lateness.push_back(Ms(s.at - (start + sound::ToSteady(sound::Ticks{s.tick}))));
  }
  std::printf("Real clock, %s: %lld ticks, %zu wake-ups\n", what,
              static_cast<long long>(steps.back().tick), steps.size());
  PrintSpread("lateness of clock steps", lateness);
  std::vector<std::int64_t> ticks;
  ticks.reserve(steps.size());
  for (const auto& s : steps) ticks.push_back(s.tick);
  PrintSpread("plain wait, same deadlines", PlainWaitLatenessOnASoundThread(ticks));
  std::printf("  drift at the end (tick %lld): %.3f ms = %.4f ticks behind start + k ticks\n",
              static_cast<long long>(steps.back().tick), lateness.back(), lateness.back() / 1.7164);
}

std::vector<std::string> GamePlayback(int pairs) {
  std::vector<std::string> calls = {"l16"};
  const char* pads[] = {"c", "d", "e", "f"};
  for (int i = 0; i < pairs; ++i) {
    calls.push_back("n0");
    calls.push_back(pads[i % 4]);
  }
  return calls;
}

// The server's own view of the stream while it plays, beside how far ahead
// of the clock the stream was written then. `command` prints the server's
// buffer and sink latency in milliseconds, two numbers on a line. A server
// counts everything written as its latency, but the stream is written ahead
// of the clock with sound the clock has settled; so a clock step is heard
// after the server's figure less what was written ahead of it. A view
// taken across one of the writer's top-ups is left out, as the two were
// not measured at one time.
class ServerView {
 public:
  ServerView(const char* command, const bench::LatencyProbe& probe)
      : command_(command), probe_(probe), thread_([this] { Watch(); }) {}
  ~ServerView() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }
  ServerView(const ServerView&) = delete;
  ServerView& operator=(const ServerView&) = delete;

  void Print() const {
    const std::lock_guard lock(mutex_);
    std::printf("Server's view while playing (%zu looks, one a second):\n", server_.size());
    PrintSpread("server's Buffer + Sink Latency", server_);
    PrintSpread("written ahead of the clock", ahead_);
    PrintSpread("so a clock step is heard after", heard_);
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stopped_.wait_for(lock, 1s, [this] { return stop_; })) {
      lock.unlock();
      Look();
      lock.lock();
    }
  }

  void Look() {
    const Clock::time_point before = Clock::now();
    const double aheadBefore = probe_.WrittenAheadOfClockMs(before);
    double buffer = 0;
    double sink = 0;
    bool read = false;
    if (FILE* out = popen(command_, "r")) {
      read = std::fscanf(out, "%lf %lf", &buffer, &sink) == 2;
      pclose(out);
    }
    const Clock::time_point after = Clock::now();
    const double aheadAfter = probe_.WrittenAheadOfClockMs(after);
    const double expectedAfter = aheadBefore - Ms(after - before);
    if (!read || std::abs(aheadAfter - expectedAfter) > 0.5) return;
    const double ahead = (aheadBefore + aheadAfter) / 2;
    const std::lock_guard lock(mutex_);
    server_.push_back(buffer + sink);
    ahead_.push_back(ahead);
    heard_.push_back(buffer + sink - ahead);
  }

  const char* command_;
  const bench::LatencyProbe& probe_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::vector<double> server_, ahead_, heard_;
  std::thread thread_;  // last, so it starts after the rest
};

void PlaybackReturns(sound::RealClockTonePlayer& player, const Recording& recording,
                     const bench::LatencyProbe* probe, const char* serverView) {
  const bool alsa = probe != nullptr;
  // The game's playback: rests and pads alternating, as in a long round.
  const std::vector<std::string> calls = GamePlayback(80);
  support::ExitingFatal fatal;
  sound::ManualTonePlayer manual(fatal);
  std::vector<std::int64_t> idealTicks;
  for (const auto& music : calls) {
    manual.PlayMusic(music);
    idealTicks.push_back(manual.Now());
  }

  std::vector<Clock::time_point> returns;
  std::optional<ServerView> view;
  if (alsa && serverView != nullptr) view.emplace(serverView, *probe);
  const double cpuBefore = ProcessCpuSeconds();
  const Clock::time_point wallBefore = Clock::now();
  for (const auto& music : calls) {
    player.PlayMusic(music);
    returns.push_back(Clock::now());
  }
  while (!player.Idle()) std::this_thread::sleep_for(1ms);
  const double playingWall = Ms(Clock::now() - wallBefore) / 1000;
  const double playingCpu = ProcessCpuSeconds() - cpuBefore;
  if (view) {
    view->Print();
    view.reset();
  }

  const Clock::time_point start = recording.Start();
  std::vector<double> error;
  for (std::size_t i = 0; i < returns.size(); ++i) {
    if (idealTicks[i] == 0) continue;  // the calls that found the player idle
    error.push_back(Ms(returns[i] - (start + sound::ToSteady(sound::Ticks{idealTicks[i]}))));
  }
  std::printf("Playback pattern, %zu calls over %.2f s:\n", calls.size(), playingWall);
  PrintSpread("PlayMusic return after ideal tick", error);
  std::vector<std::int64_t> ticks;
  for (const std::int64_t tick : idealTicks) {
    if (tick != 0) ticks.push_back(tick);
  }
  PrintSpread("plain wait, same deadlines", PlainWaitLateness(ticks));
  std::printf("  earliest return: %.3f ms after its ideal tick\n",
              *std::min_element(error.begin(), error.end()));

  std::printf("Processor time (%s):\n", alsa ? "ALSA output" : "silent output");
  std::printf("  playing continuously: %.3f%% of one core\n", 100 * playingCpu / playingWall);
  const auto idleFor = [](std::chrono::seconds settle, std::chrono::seconds measure) {
    std::this_thread::sleep_for(settle);
    const double cpu = ProcessCpuSeconds();
    std::this_thread::sleep_for(measure);
    return 100 * (ProcessCpuSeconds() - cpu) / static_cast<double>(measure.count());
  };
  std::printf("  idle:                 %.3f%% of one core\n", idleFor(3s, 5s));
  if (!alsa) return;
  const auto figures = probe->Taken();
  std::printf("Output latency (%u Hz, %ld underruns, all runs):\n", figures.rate,
              figures.underruns);
  PrintSpread("clock step to sample written", figures.dueToWriteMs);
  PrintSpread("clock step to sound leaving device", figures.dueToSoundMs);

  // StopMusic in the middle of long notes: what the stream held then is
  // dropped, not played out.
  for (int i = 0; i < 20; ++i) {
    player.PlayMusic("l4 c");
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 7 * i));
    player.StopMusic();
    std::this_thread::sleep_for(50ms);
  }
  PrintSpread("StopMusic: sound dropped, not played", probe->Taken().droppedMs);
}

}  // namespace

int main(int argc, char** argv) {
  bool alsa = false;
  bool load = false;
  const char* serverView = nullptr;
  for (int i = 1; i < argc; ++i) {
    alsa = alsa || std::strcmp(argv[i], "--alsa") == 0;
    load = load || std::strcmp(argv[i], "--load") == 0;
    if (std::strcmp(argv[i], "--server-view") == 0 && i + 1 < argc) serverView = argv[++i];
  }
  const bench::BusyLoad busy(load);
  if (load) std::printf("Under load: %u busy threads beside the benchmark\n", busy.Threads());
  bench::LatencyProbe probe;
  sound::OpenWatch opening;
  std::unique_ptr<sound::ToneOutput> output;
  if (alsa) {
    auto stream = std::make_unique<sound::StreamToneOutput>(opening.Watching(
        probe.Watching([] { return sound::OpenAlsaPcm(sound::AlsaPcmRequest{}); })));
    if (opening.AwaitAnswer(10s) != true) {
      std::fprintf(stderr, "ALSA's default device did not open\n");
      return 1;
    }
    // As the game's title screen does: a sound server takes a while to play
    // a new stream at all, and the output starts it on silence meanwhile.
    std::this_thread::sleep_for(1s);
    output = probe.Watching(std::move(stream));
  } else {
    output = std::make_unique<sound::SilentOutput>();
  }
  // Every step noted as it comes, with room for all of them taken at once.
  auto recordingOutput = std::make_unique<Recording>(std::move(output), std::size_t{1} << 20);
  const Recording& recording = *recordingOutput;
  support::ExitingFatal fatal;
  sound::RealClockTonePlayer player(fatal, std::move(recordingOutput));
  // 21 rests and pads of 148 ticks, and 188 notes of 16 ticks: 3000 ticks and more.
  ClockOver3000Ticks(player, recording, "game's playback pattern", GamePlayback(21));
  ClockOver3000Ticks(player, recording, "notes of length 64", {"l64" + std::string(188, 'c')});
  PlaybackReturns(player, recording, alsa ? &probe : nullptr, serverView);
  return 0;
}
