#pragma once
// Turns the clock's runs of ticks into samples of one mono S16 stream: a
// square wave at each tone's pitch, silence between, every change placed at
// the sample of its tick. No I/O and no locks; the writer thread owns it.
//
// Within a run, tick k begins at sample runStart + round(k * 1.7164 ms * rate),
// so every segment lasts exactly its ticks in the stream however the threads
// are scheduled. Each tone rises over its first samples and falls over its
// last (a ramp of at most 0.5 ms) to avoid clicks, inside its own samples, so
// its first and last sounding samples are still the ones its ticks give.
// Its height and ramp are in sound/stream_timing.h.
#include <cstdint>
#include <deque>
#include <limits>
#include <span>

#include "sound/tick.h"

namespace tavlo::sound {

class SampleTimeline {
 public:
  static constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();
  static constexpr Ticks kAllSettled = Ticks::max();

  explicit SampleTimeline(unsigned rate);

  unsigned Rate() const { return rate_; }
  // Samples rendered so far, from the stream's first.
  std::int64_t Written() const { return written_; }
  bool InRun() const { return inRun_; }
  // One past the last sample rendered that sounds: silence from there on.
  std::int64_t SoundedThrough() const { return soundedThrough_; }
  // In a run that has placed no tone yet: its tick 0 may still move.
  bool RunSilentSoFar() const { return inRun_ && !runSounded_; }
  // The stream sample at which tick `tick` of the current run begins.
  std::int64_t SampleOfTick(Ticks tick) const;

  // A run begins `leadIn` samples after what is written (and never before
  // the end of the run before it); its tick 0 is there.
  void Begin(std::int64_t leadIn);
  void Switch(Ticks tick, int hz);
  // What sounds is settled through `tick`.
  void Settled(Ticks tick);
  // Silence from `tick` on; changes placed from there on never sound.
  void End(Ticks tick);

  // How many samples may be rendered now: in a run, up to the end of the
  // last settled tick (and of `untilTick`) less one ramp, since a change
  // there may still come and need its ramp; between runs, without bound.
  // Where what is settled ends in silence, the silence may be rendered on
  // up to `silentUntil`: a change that comes later than that lands on the
  // first sample not rendered yet, late, rather than the stream running dry.
  // The writer always gives both; the defaults (no bound but the timeline's
  // own, no silence beyond what is settled) ask for the timeline's own
  // limit alone, the question its tests ask of it.
  std::int64_t Renderable(Ticks untilTick = kAllSettled, Ticks silentUntil = Ticks{0}) const;
  // Nothing sounds and nothing is pending: what follows is silence.
  bool Quiet() const;
  // Nothing sounds and no pending change starts a tone: what is left to
  // render, until the next change placed, is silence.
  bool Silent() const;
  // Moves the tick 0 of a run still silent to `runStart`, for a stream
  // that plays later than it was thought to; never so far that a tick not
  // yet settled lands before what is rendered.
  void Reanchor(std::int64_t runStart);
  // Renders the next out.size() samples; out.size() <= Renderable().
  void Render(std::span<std::int16_t> out);

 private:
  struct Change {
    std::int64_t sample;
    int hz;
  };
  void Place(std::int64_t sample, int hz);
  bool SilentAtSettledEnd() const;
  void StartTone(int hz);
  std::int16_t NextSample(std::int64_t position);

  unsigned rate_;
  std::int64_t ramp_;
  std::int64_t written_ = 0;
  std::int64_t soundedThrough_ = 0;

  bool inRun_ = false;
  bool runSounded_ = false;
  std::int64_t runStart_ = 0;
  Ticks settled_{0};
  std::int64_t lastEnd_ = 0;  // the sample at which the last run fell silent

  std::deque<Change> changes_;  // placed, not yet reached, in sample order
  int hz_ = 0;                  // what sounds now
  std::int64_t toneStart_ = 0;
  std::uint32_t phase_ = 0;
  std::uint32_t phaseStep_ = 0;
};

}  // namespace tavlo::sound
