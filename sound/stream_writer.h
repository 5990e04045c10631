#pragma once
// What the sound writer does, on one thread and with no lock: renders the
// clock's runs into samples and keeps the stream fed only a little ahead of
// the clock, for low latency, through the phases of sound/writer_phase.h,
// on the timing of sound/stream_timing.h (which also explains its words),
// as the sound servers of sound/sound_servers.h need it. Its owner tells it what
// the clock said and when, and asks it how long it may sleep.
//
// The player tells each segment as it is queued, so the writer renders a
// run ahead of its clock; the run's tick 0 goes right after what the stream
// holds, and a run on a stopped stream is heard as soon as the server plays
// it. Where nothing more is settled the stream holds the lead of silence. A
// run still silent is re-anchored where its stream really plays. After a
// run the stream is played out, then stopped. An underrun is
// recovered and later runs get a longer lead for a while; a stream that ran
// dry when all it lacked was silence is only stopped. A device that fails
// for good is dropped and the rest is silence. A run cut off before sound
// already rendered drops what the stream holds of it.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sound/pcm_stream.h"
#include "sound/sample_timeline.h"
#include "sound/stream_lead.h"
#include "sound/stream_timing.h"
#include "sound/tick.h"
#include "sound/writer_phase.h"

namespace tavlo::sound {

class StreamWriter {
 public:
  using Clock = std::chrono::steady_clock;
  using Wait = std::optional<std::chrono::microseconds>;

  // Takes the stream and starts it on silence: a sound server may take a
  // while to play a new stream at all, and has done so before the first
  // run. Without a stream, or with one that fails at once, it is silence.
  void Open(std::unique_ptr<PcmStream> stream, Clock::time_point now);

  // What the clock told: a run whose tick 0 is `start` begins, a change,
  // what is settled, the run's end. Nothing of it is written until Feed.
  void Begin(Clock::time_point start, Clock::time_point now);
  void Switch(Ticks tick, int hz);
  void Settled(Ticks settledThrough);
  void End(Ticks tick);

  // How long the writer may sleep in its phase before the next Feed, or
  // nothing when only news from the clock gives it something to do.
  Wait WaitFor(Clock::time_point now) const;
  // Writes what the phase asks for. A device that fails for good is
  // dropped here, and the writer is closed.
  void Feed(Clock::time_point now);

 private:
  // The phase's actions (sound/writer_phase.h); a feed's false: the device
  // failed.
  Wait WaitInRun(Clock::time_point now) const;
  bool FeedAsAsked(FeedAction action, Clock::time_point now);
  bool FeedRun(Clock::time_point now);
  bool FeedEnding(Clock::time_point now);
  bool StopIfPlayedOut(Clock::time_point now);

  void Enter(WriterEvent event) { phase_ = NextPhase(phase_, event); }
  void FailDevice();
  // Forgets what is rendered and not yet taken by the device.
  void DropPending();
  std::int64_t LevelAtBegin(BeginAction action);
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
  bool Render(std::int64_t count, Clock::time_point now);
  bool Flush(Clock::time_point now);
  bool Recover(long error, Clock::time_point now);
  std::int64_t Samples(std::chrono::microseconds time) const;
  std::int64_t Pending() const;
  std::int64_t SamplesInStream();
  std::int64_t TopUp(Clock::time_point now);

  WriterPhase phase_ = WriterPhase::kClosed;
  std::unique_ptr<PcmStream> stream_;
  std::optional<SampleTimeline> timeline_;
  StreamLead lead_;
  Clock::time_point runStart_{};          // tick 0 of the run being rendered
  std::chrono::microseconds runLead_{0};  // the lead it began with
  // Where the last fill readings put the run's tick 0, oldest first.
  std::array<std::int64_t, kReanchorReadings> tickZeroReadings_{};
  std::size_t readingsTaken_ = 0;     // in this run
  Clock::time_point playOutEnds_{};   // the most the last run's play-out takes
  std::vector<std::int16_t> buffer_;  // rendered, not yet taken by the device
  std::size_t pendingBegin_ = 0;
};

}  // namespace tavlo::sound
