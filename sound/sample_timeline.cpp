#include "sound/sample_timeline.h"

#include <algorithm>

#include "sound/stream_timing.h"
#include "sound/tick.h"

namespace tavlo::sound {

SampleTimeline::SampleTimeline(unsigned rate)
    : rate_(rate), ramp_(std::max<std::int64_t>(1, TimeToSamples(kToneRampMicroseconds, rate))) {}

std::int64_t SampleTimeline::SampleOfTick(Ticks tick) const {
  return runStart_ + TickToSample(tick, rate_);
}

void SampleTimeline::Begin(std::int64_t leadIn) {
  if (inRun_) End(settled_ + Ticks{1});  // a run that was never ended ends here
  inRun_ = true;
  runSounded_ = false;
  runStart_ = std::max(written_ + std::max<std::int64_t>(0, leadIn), lastEnd_);
  settled_ = Ticks{0};
}

void SampleTimeline::Reanchor(std::int64_t runStart) {
  // Until the clock has settled a tick, even tick 0's segment may still come.
  if (!RunSilentSoFar() || settled_ == Ticks{0}) return;
  const std::int64_t earliest = written_ + ramp_ - TickToSample(settled_ + Ticks{1}, rate_);
  runStart_ = std::max(runStart, earliest);
}

void SampleTimeline::Place(std::int64_t sample, int hz) {
  // A change can only land before what is rendered if the writer broke the
  // render limit; it then goes as early as still possible.
  sample = std::max(sample, written_);
  if (!changes_.empty()) sample = std::max(sample, changes_.back().sample);
  changes_.push_back({sample, hz});
}

void SampleTimeline::Switch(Ticks tick, int hz) {
  if (!inRun_) return;
  Place(SampleOfTick(tick), hz);
  if (hz != 0) runSounded_ = true;
}

void SampleTimeline::Settled(Ticks tick) {
  if (inRun_) settled_ = std::max(settled_, tick);
}

void SampleTimeline::End(Ticks tick) {
  if (!inRun_) return;
  const std::int64_t at = std::max(SampleOfTick(tick), written_);
  while (!changes_.empty() && changes_.back().sample >= at) changes_.pop_back();
  Place(at, 0);
  lastEnd_ = changes_.back().sample;
  inRun_ = false;
}

std::int64_t SampleTimeline::Renderable(Ticks untilTick, Ticks silentUntil) const {
  if (!inRun_) return kUnbounded;
  const Ticks tick = std::min(settled_, untilTick);
  std::int64_t end = SampleOfTick(tick + Ticks{1}) - ramp_;
  // Silence needs no ramp, and may go on past what is settled. Not before
  // the run has settled a tick: its first segments may still be on their
  // way.
  if (tick == settled_ && settled_ > Ticks{0} && SilentAtSettledEnd())
    end = std::max(end + ramp_, SampleOfTick(silentUntil));
  return std::max<std::int64_t>(0, end - written_);
}

// What the last change placed (or, with none pending, what sounds now)
// leaves sounding at the end of what is settled.
bool SampleTimeline::SilentAtSettledEnd() const {
  return changes_.empty() ? hz_ == 0 : changes_.back().hz == 0;
}

bool SampleTimeline::Quiet() const { return !inRun_ && changes_.empty() && hz_ == 0; }

bool SampleTimeline::Silent() const {
  return hz_ == 0 &&
         std::none_of(changes_.begin(), changes_.end(), [](const Change& c) { return c.hz != 0; });
}

void SampleTimeline::StartTone(int hz) {
  hz_ = hz;
  toneStart_ = written_;
  phase_ = 0;
  // One period is 2^32 phase steps.
  phaseStep_ = static_cast<std::uint32_t>((static_cast<std::uint64_t>(hz) << 32) / rate_);
}

std::int16_t SampleTimeline::NextSample(std::int64_t position) {
  while (!changes_.empty() && changes_.front().sample <= position) {
    StartTone(changes_.front().hz);
    changes_.pop_front();
  }
  if (hz_ == 0) return 0;
  soundedThrough_ = position + 1;
  // Rise over the first ramp_ samples, fall over the last ramp_ before the
  // next change, each sample at least 1/ramp_ of full height.
  std::int64_t gain = std::min(ramp_, position - toneStart_ + 1);
  if (!changes_.empty()) gain = std::min(gain, changes_.front().sample - position);
  const std::int32_t height = static_cast<std::int32_t>(kAmplitude * gain / ramp_);
  const std::int16_t value = static_cast<std::int16_t>((phase_ < 0x80000000u) ? height : -height);
  phase_ += phaseStep_;
  return value;
}

void SampleTimeline::Render(std::span<std::int16_t> out) {
  for (std::int16_t& sample : out) {
    sample = NextSample(written_);
    ++written_;
  }
}

}  // namespace tavlo::sound
