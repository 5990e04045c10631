#pragma once
// The sound output over a PCM stream: a writer thread that renders the
// clock's runs into samples and keeps the stream fed only a little ahead of
// the clock, for low latency. The clock's calls just note the change down;
// the device is only ever touched by the writer, so a slow, stuck or broken
// device never holds up the clock or the game.
//
// Keeping the stream fed: a run begins by topping the stream up to the lead
// (kLeadInMicroseconds, more for a while after an underrun) of silence, and
// its tick 0 goes there, so the run plays that far behind the clock: the
// room a late clock step has. The writer then renders what the clock has
// settled, but never more than kAheadTicks past the tick under way by the
// steady clock, every kRunTopUpMicroseconds and at once after each clock
// step that settles more; at each change of segment it waits for the
// clock's step. So the stream holds between the lead and one top-up more,
// whatever the device says of its buffer.
// Between runs it keeps the lead of silence (and at most one smaller top-up
// more) ahead of the sound until the run's sound is all written; then it
// writes nothing more, lets the stream play out what it holds and stops it
// until the next run, so that a game waiting for a key does not wake the
// writer every few milliseconds. The stream is first started on silence as
// soon as it opens: a sound server may take a while to play a new stream at
// all, and a run must not wait for that.
// An underrun is recovered; the stream then waits for a lead-in of samples
// before it plays on, and later runs get a longer lead for a while. A device
// that fails for good is dropped and the rest is silence. StopMusic drops
// what the stream holds of the sound it cuts off. The writer asks
// for real-time scheduling where the user's limits allow it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sound/pcm_stream.h"
#include "sound/sample_timeline.h"
#include "sound/stream_lead.h"
#include "sound/tone_output.h"

namespace tavlo::sound {

// What the benchmarks and the real-sound check watch of the output. Called
// on the writer thread only, never with the output's lock held.
class StreamOutputProbe {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~StreamOutputProbe() = default;
  virtual void Opened(unsigned rate) = 0;
  // A change of tone due at `due` (its tick's deadline) goes to `sample`.
  virtual void Placed(std::int64_t sample, Clock::time_point due) = 0;
  // Every sample before `end` has now left for the device, which holds
  // `delay` samples ahead of what it plays (-1 when it does not tell).
  virtual void Written(std::int64_t end, long delay, Clock::time_point now) = 0;
  virtual void Underran() = 0;
  // StopMusic cut a tone off: the stream dropped what it held, `delay`
  // samples (-1 when the device does not tell).
  virtual void Dropped(long delay) = 0;
};

class StreamToneOutput : public ToneOutput {
 public:
  using Clock = std::chrono::steady_clock;
  // How often the writer tops the stream up within a run, and how far past
  // the tick under way it renders then: about one top-up (24 ticks are
  // 41.2 ms). The stream still holds the lead when the next top-up comes.
  // Rendering further ahead adds no latency, as every change has its fixed
  // place, and waking less often spares the processor; a device too full
  // to take a whole top-up gets the rest after a silence top-up's time.
  static constexpr std::chrono::microseconds kRunTopUpMicroseconds{40000};
  static constexpr std::int64_t kAheadTicks = 24;
  // Between runs: more often, and by less, so that a run that begins finds
  // no more than this past the lead queued before its first tick.
  static constexpr std::chrono::microseconds kSilenceTopUpMicroseconds{4000};
  // A stream that plays out is stopped when it holds no more than this,
  // all of it silence: early enough that a late writer seldom lets it run dry.
  static constexpr std::chrono::microseconds kStopBeforeEmptyMicroseconds{1000};
  // A run still silent moves its tick 0 once its stream plays this much
  // later than thought: more than two periods, by which a server's stream
  // tells its fill.
  static constexpr std::chrono::microseconds kReanchorAfterLagMicroseconds{12000};

  enum class State { kOpening, kPlaying, kSilent };

  // `open` runs on the writer thread; nothing from it means silence. The
  // probe, if any, must outlive the output. The writer starts with the
  // asynchronous signals blocked, as every sound thread does; a system that
  // cannot start it throws std::system_error.
  explicit StreamToneOutput(std::function<std::unique_ptr<PcmStream>()> open,
                            StreamOutputProbe* probe = nullptr);
  ~StreamToneOutput() override;
  StreamToneOutput(const StreamToneOutput&) = delete;
  StreamToneOutput& operator=(const StreamToneOutput&) = delete;

  void Begin(Clock::time_point start) override;
  void Switch(std::int64_t tick, int hz) override;
  void Stepped(std::int64_t tick, std::int64_t settledThrough) override;
  void End(std::int64_t tick) override;

  State CurrentState() const;
  // Waits until the device is open or has failed, at most `timeout`.
  State AwaitOpened(std::chrono::milliseconds timeout) const;

 private:
  struct Event {
    enum class Kind { kBegin, kSwitch, kEnd };
    Kind kind;
    std::int64_t tick;
    int hz;
    Clock::time_point start;  // of the run, for kBegin
  };
  static constexpr std::size_t kMaxEvents = 4096;

  void Push(const Event& event);
  void WriterLoop();
  void RunWriter();
  void Apply(const std::vector<Event>& events, std::int64_t settled);
  void BeginRun(Clock::time_point start);
  void EndRun(std::int64_t tick);
  // Each false when the device failed for good.
  bool Feed();
  bool FeedRun(Clock::time_point now);
  void Reanchor(Clock::time_point now);
  void StopStream();
  bool DryCostsOnlySilence() const;
  bool FeedBetweenRuns(Clock::time_point now);
  bool FeedQuiet();
  bool Render(std::int64_t count);
  bool Flush();
  bool Recover(long error);
  std::int64_t Samples(std::chrono::microseconds time) const;
  std::int64_t Level();
  std::int64_t TopUp(Clock::time_point now);
  void FailDevice();

  std::function<std::unique_ptr<PcmStream>()> open_;
  StreamOutputProbe* probe_;

  // Shared with the clock; guarded by mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable std::condition_variable opened_;
  std::vector<Event> events_;
  std::int64_t settled_ = 0;  // of the latest run
  bool wakeRequested_ = false;
  bool shutdown_ = false;
  State state_ = State::kOpening;

  // The writer thread's own.
  std::unique_ptr<PcmStream> stream_;
  std::optional<SampleTimeline> timeline_;
  StreamLead lead_;
  Clock::time_point runStart_{};          // tick 0 of the run being rendered
  std::chrono::microseconds runLead_{0};  // the lead it began with
  bool streamRunning_ = false;            // fed since it was last dropped
  // How long the stream takes to play out what it holds, less the stop's margin.
  std::chrono::microseconds playOutWait_{0};
  std::vector<std::int16_t> buffer_;  // rendered, not yet taken by the device
  std::size_t pendingBegin_ = 0;

  std::thread writer_;  // last, so it starts after the rest
};

}  // namespace tavlo::sound
