#pragma once
// The sound output over a PCM stream: a writer thread that renders the
// clock's runs into samples and keeps the stream fed only a little ahead of
// the clock, for low latency. The clock's calls just note the change down;
// the device is only ever touched by the writer, so a slow, stuck or broken
// device never holds up the clock or the game.
//
// The writer goes through the phases of sound/writer_phase.h, on the timing
// of sound/stream_timing.h (which also explains its words). The player tells
// each segment as it is queued, so the writer renders a run ahead of its
// clock; the run's tick 0 goes right after what the stream holds, and a run
// on a stopped stream is heard as soon as the server plays it. Where nothing
// more is settled the stream holds the lead of silence. A run still silent
// is re-anchored where its stream really plays.
// After a run the stream is held with the sound server for a while, so that
// a pad pressed soon after is heard at once, then stopped. An underrun is
// recovered and later runs get a longer lead for a while; a stream that ran
// dry when all it lacked was silence is only stopped. A
// device that fails for good is dropped and the rest is silence. StopMusic
// drops what the stream holds of the sound it cuts off. The writer asks for
// real-time scheduling where the user's limits allow it.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
#include "sound/stream_timing.h"
#include "sound/tone_output.h"
#include "sound/writer_phase.h"

namespace tavlo::sound {

class StreamToneOutput : public ToneOutput {
 public:
  using Clock = std::chrono::steady_clock;
  enum class State { kOpening, kPlaying, kSilent };

  // `open` runs on the writer thread; nothing from it means silence. The
  // writer starts with the asynchronous signals blocked, as every sound
  // thread does; a system that cannot start it throws std::system_error.
  explicit StreamToneOutput(std::function<std::unique_ptr<PcmStream>()> open);
  ~StreamToneOutput() override;
  StreamToneOutput(const StreamToneOutput&) = delete;
  StreamToneOutput& operator=(const StreamToneOutput&) = delete;

  void Begin(Clock::time_point start) override;
  void Switch(Ticks tick, int hz) override;
  void Stepped(Ticks tick, Ticks settledThrough) override;
  void End(Ticks tick) override;

  State CurrentState() const;
  // Waits until the device is open or has failed, at most `timeout`.
  State AwaitOpened(std::chrono::milliseconds timeout) const;

 private:
  struct Event {
    enum class Kind { kBegin, kSwitch, kEnd };
    Kind kind;
    Ticks tick;
    int hz;
    Clock::time_point start;  // of the run, for kBegin
  };
  static constexpr std::size_t kMaxEvents = 4096;

  void Push(const Event& event);
  void WriterLoop();
  void RunWriter();
  // How long the writer may sleep in its phase, if at all.
  std::optional<std::chrono::microseconds> Wait() const;
  void Apply(const std::vector<Event>& events, Ticks settled);
  void Enter(WriterEvent event);
  void BeginRun(Clock::time_point start);
  void EndRun(Ticks tick);
  // Each false when the device failed for good.
  bool Feed();
  bool FeedRun(Clock::time_point now);
  bool FeedEnding(Clock::time_point now);
  void EndHoldIfOver(Clock::time_point now);
  void StopIfOnlySilenceLeft();
  bool PlayedAllSound(long queued) const;
  std::int64_t PlayingSample(long queued) const;
  void Reanchor(Clock::time_point now);
  std::chrono::microseconds LeadIn() const;
  std::chrono::microseconds WrittenAhead(Clock::time_point now) const;
  void StopStream();
  bool DryCostsOnlySilence() const;
  // A stream that ran dry (-EPIPE) when all it lacked was silence is no
  // underrun: it is stopped, to start again with what comes next. True when
  // that was it.
  bool StopIfDryOnSilence(long error);
  bool Render(std::int64_t count);
  bool Flush();
  bool Recover(long error);
  std::int64_t Samples(std::chrono::microseconds time) const;
  std::int64_t Pending() const;
  std::int64_t Level();
  std::int64_t TopUp(Clock::time_point now);
  void FailDevice();

  std::function<std::unique_ptr<PcmStream>()> open_;

  // Shared with the clock; guarded by mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable std::condition_variable opened_;
  std::vector<Event> events_;
  Ticks settled_{0};  // of the latest run
  bool wakeRequested_ = false;
  bool shutdown_ = false;
  State state_ = State::kOpening;

  // The writer thread's own.
  WriterPhase phase_ = WriterPhase::kClosed;
  std::unique_ptr<PcmStream> stream_;
  std::optional<SampleTimeline> timeline_;
  StreamLead lead_;
  Clock::time_point runStart_{};          // tick 0 of the run being rendered
  std::chrono::microseconds runLead_{0};  // the lead it began with
  bool streamRunning_ = false;            // fed since it was last dropped
  // Where the last fill readings put the run's tick 0, oldest first.
  std::array<std::int64_t, kReanchorReadings> tickZeroReadings_{};
  std::size_t readingsTaken_ = 0;     // in this run
  Clock::time_point holdEnds_{};      // of the hold after the last run
  std::vector<std::int16_t> buffer_;  // rendered, not yet taken by the device
  std::size_t pendingBegin_ = 0;

  std::thread writer_;  // last, so it starts after the rest
};

}  // namespace tavlo::sound
