#include "sound/sample_timeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sound/stream_timing.h"
#include "sound/tick.h"

namespace tavlo::sound {
namespace {

constexpr unsigned kRate = 48000;

std::vector<std::int16_t> RenderAll(SampleTimeline& timeline, std::int64_t count) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
  timeline.Render(samples);
  return samples;
}

// Runs of sounding samples, as [first, end) sample positions.
struct Sounding {
  std::int64_t first, end;
  bool operator==(const Sounding&) const = default;
};
std::vector<Sounding> SoundingRuns(const std::vector<std::int16_t>& samples,
                                   std::int64_t offset = 0) {
  std::vector<Sounding> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    const auto at = static_cast<std::int64_t>(i) + offset;
    if (!runs.empty() && runs.back().end == at) {
      runs.back().end = at + 1;
    } else {
      runs.push_back({at, at + 1});
    }
  }
  return runs;
}

TEST(TickToSample, RoundsToTheNearestSample) {
  EXPECT_EQ(TickToSample(Ticks{0}, kRate), 0);
  EXPECT_EQ(TickToSample(Ticks{1}, kRate), 82);     // 82.387
  EXPECT_EQ(TickToSample(Ticks{64}, kRate), 5273);  // 5272.78
  EXPECT_EQ(TickToSample(Ticks{73}, kRate), 6014);  // 6014.27
  EXPECT_EQ(TickToSample(Ticks{10000}, kRate), 823872);
  EXPECT_EQ(TickToSample(Ticks{1}, 44100), 76);         // 75.69
  EXPECT_EQ(TickToSample(Ticks{3000}, 44100), 227080);  // 227079.72, from tick 0: no error adds up
}

// A note and a rest as the clock reports them: each change at the sample of
// its tick, the tone's first and last sounding samples exactly there.
TEST(SampleTimeline, TonePlacedToTheSampleOfItsTicks) {
  SampleTimeline timeline(kRate);
  timeline.Begin(500);
  timeline.Switch(Ticks{1}, 1047);
  timeline.Switch(Ticks{65}, 0);  // the gap
  timeline.Switch(Ticks{74}, 0);  // a rest
  timeline.Settled(Ticks{148});
  timeline.End(Ticks{149});
  const std::int64_t start = 500;
  ASSERT_EQ(timeline.SampleOfTick(Ticks{0}), start);
  const auto samples = RenderAll(timeline, start + TickToSample(Ticks{200}, kRate));

  const std::vector<Sounding> expected = {
      {start + TickToSample(Ticks{1}, kRate), start + TickToSample(Ticks{65}, kRate)}};
  EXPECT_EQ(SoundingRuns(samples), expected);
  EXPECT_TRUE(timeline.Quiet());
}

TEST(SampleTimeline, SquareWaveAtPitchWithShortRamps) {
  SampleTimeline timeline(kRate);
  timeline.Begin(0);
  timeline.Switch(Ticks{1}, 1000);
  timeline.Settled(Ticks{1000});
  timeline.End(Ticks{1001});
  const std::int64_t first = TickToSample(Ticks{1}, kRate);
  const std::int64_t end = TickToSample(Ticks{1001}, kRate);
  const auto samples = RenderAll(timeline, end + 100);
  const std::int64_t ramp = TimeToSamples(kToneRampMicroseconds, kRate);
  ASSERT_EQ(ramp, 24);

  // Rising and falling ramps inside the tone, full height between.
  for (std::int64_t i = 0; i < ramp; ++i) {
    EXPECT_EQ(std::abs(samples[first + i]), kAmplitude * (i + 1) / ramp) << "rise " << i;
    EXPECT_EQ(std::abs(samples[end - 1 - i]), kAmplitude * (i + 1) / ramp) << "fall " << i;
  }
  for (std::int64_t i = first + ramp; i < end - ramp; ++i) {
    ASSERT_EQ(std::abs(samples[i]), kAmplitude) << "sample " << i;
  }
  // 1000 Hz at 48 kHz: a rise from - to + every 48 samples.
  std::vector<std::int64_t> rises;
  for (std::int64_t i = first + 1; i < end; ++i) {
    if (samples[i - 1] < 0 && samples[i] > 0) rises.push_back(i);
  }
  ASSERT_GT(rises.size(), 100u);
  for (std::size_t i = 1; i < rises.size(); ++i) EXPECT_EQ(rises[i] - rises[i - 1], 48);
  EXPECT_GT(samples[first], 0);  // each tone starts on its rising half
}

// A run may be rendered only up to the last settled tick, less one ramp
// where a tone sounds there; between runs without bound.
TEST(SampleTimeline, RenderLimitFollowsWhatIsSettled) {
  SampleTimeline timeline(kRate);
  EXPECT_EQ(timeline.Renderable(), SampleTimeline::kUnbounded);
  RenderAll(timeline, 1000);
  timeline.Begin(200);
  EXPECT_EQ(timeline.SampleOfTick(Ticks{0}), 1200);
  EXPECT_EQ(timeline.Renderable(), 1200 + TickToSample(Ticks{1}, kRate) - 24 - 1000);
  timeline.Switch(Ticks{1}, 1000);
  timeline.Settled(Ticks{10});
  EXPECT_EQ(timeline.Renderable(), 1200 + TickToSample(Ticks{11}, kRate) - 24 - 1000);
  // The writer's own cap, a little past the tick under way, can be lower.
  EXPECT_EQ(timeline.Renderable(Ticks{4}), 1200 + TickToSample(Ticks{5}, kRate) - 24 - 1000);
  // A tone at the end of what is settled is no silence to go on with.
  EXPECT_EQ(timeline.Renderable(SampleTimeline::kAllSettled, Ticks{30}), timeline.Renderable());
  RenderAll(timeline, timeline.Renderable());
  EXPECT_EQ(timeline.Renderable(), 0);
  EXPECT_EQ(timeline.Renderable(Ticks{4}), 0);
  timeline.End(Ticks{11});
  EXPECT_EQ(timeline.Renderable(), SampleTimeline::kUnbounded);
}

// Where what is settled ends in silence, no ramp is kept back, and the
// silence may go on as far as the writer asks; a tone that comes after
// that begins on the first sample not rendered yet. Before a run has
// settled a tick it renders no silence ahead: its first tone is on its way.
TEST(SampleTimeline, SilenceAtTheSettledEndMayGoOn) {
  SampleTimeline timeline(kRate);
  timeline.Begin(0);
  EXPECT_EQ(timeline.Renderable(SampleTimeline::kAllSettled, Ticks{30}),
            TickToSample(Ticks{1}, kRate) - 24);
  timeline.Switch(Ticks{1}, 1000);
  timeline.Switch(Ticks{5}, 0);
  timeline.Settled(Ticks{9});
  EXPECT_EQ(timeline.Renderable(), TickToSample(Ticks{10}, kRate));
  EXPECT_EQ(timeline.Renderable(SampleTimeline::kAllSettled, Ticks{30}),
            TickToSample(Ticks{30}, kRate));
  RenderAll(timeline, timeline.Renderable(SampleTimeline::kAllSettled, Ticks{30}));
  timeline.Switch(Ticks{20}, 1000);  // later than the silence rendered
  timeline.Settled(Ticks{40});
  timeline.End(Ticks{41});
  const auto samples = RenderAll(timeline, TickToSample(Ticks{50}, kRate) - timeline.Written());
  const auto runs = SoundingRuns(samples, TickToSample(Ticks{30}, kRate));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (Sounding{TickToSample(Ticks{30}, kRate), TickToSample(Ticks{41}, kRate)}));
}

// The end of a run that StopMusic cuts short takes back what was placed
// ahead of the clock from there on.
TEST(SampleTimeline, CutTakesBackWhatWasPlacedAfterIt) {
  SampleTimeline timeline(kRate);
  timeline.Begin(0);
  timeline.Switch(Ticks{1}, 1000);
  timeline.Switch(Ticks{10}, 0);
  timeline.Switch(Ticks{20}, 1500);
  timeline.Switch(Ticks{30}, 0);
  timeline.Settled(Ticks{39});
  timeline.End(Ticks{15});
  const auto samples = RenderAll(timeline, TickToSample(Ticks{50}, kRate));
  const std::vector<Sounding> expected = {
      {TickToSample(Ticks{1}, kRate), TickToSample(Ticks{10}, kRate)}};
  EXPECT_EQ(SoundingRuns(samples), expected);
  EXPECT_TRUE(timeline.Quiet());
}

// The next run never starts before the last one's end, which a StopMusic
// puts at the next tick, still ahead of what is rendered.
TEST(SampleTimeline, NextRunStartsAfterTheLastOnesEnd) {
  SampleTimeline timeline(kRate);
  timeline.Begin(0);
  timeline.Switch(Ticks{1}, 1175);
  timeline.Settled(Ticks{20});
  const auto before = RenderAll(timeline, timeline.Renderable());
  timeline.End(Ticks{21});  // StopMusic after the step of tick 20
  const std::int64_t stopAt = TickToSample(Ticks{21}, kRate);
  timeline.Begin(0);
  EXPECT_EQ(timeline.SampleOfTick(Ticks{0}), stopAt);
  timeline.Switch(Ticks{1}, 1319);
  timeline.Settled(Ticks{100});
  std::vector<std::int16_t> samples = before;
  const auto after = RenderAll(timeline, timeline.Renderable());
  samples.insert(samples.end(), after.begin(), after.end());
  const std::vector<Sounding> expected = {
      {TickToSample(Ticks{1}, kRate), stopAt},
      {stopAt + TickToSample(Ticks{1}, kRate), static_cast<std::int64_t>(samples.size())}};
  EXPECT_EQ(SoundingRuns(samples), expected);
}

// A run still silent moves its tick 0 to where its stream really plays,
// though never so far that a tick not yet settled lands before what is
// rendered; once a tone is placed, the run keeps its place.
TEST(SampleTimeline, RunReanchorsOnlyWhileSilent) {
  SampleTimeline timeline(kRate);
  RenderAll(timeline, 1000);
  timeline.Begin(5000);
  timeline.Switch(Ticks{0}, 0);  // three rests' silence
  timeline.Settled(Ticks{75});
  ASSERT_TRUE(timeline.RunSilentSoFar());
  timeline.Reanchor(3000);
  EXPECT_EQ(timeline.SampleOfTick(Ticks{0}), 3000);
  RenderAll(timeline, timeline.Renderable());
  const std::int64_t earliest = timeline.Written() + 24 - TickToSample(Ticks{76}, kRate);
  timeline.Reanchor(-100000);
  EXPECT_EQ(timeline.SampleOfTick(Ticks{0}), earliest);

  timeline.Switch(Ticks{76}, 1047);
  EXPECT_FALSE(timeline.RunSilentSoFar());
  timeline.Reanchor(earliest - 500);
  EXPECT_EQ(timeline.SampleOfTick(Ticks{0}), earliest);
  timeline.Settled(Ticks{100});
  const auto samples = RenderAll(timeline, timeline.Renderable());
  const std::int64_t tone = earliest + TickToSample(Ticks{76}, kRate) - timeline.Written() +
                            static_cast<std::int64_t>(samples.size());
  ASSERT_GT(tone, 0);
  EXPECT_EQ(samples[static_cast<std::size_t>(tone) - 1], 0);
  EXPECT_NE(samples[static_cast<std::size_t>(tone)], 0);
}

// A change reported for samples already rendered goes as early as still
// possible instead of being lost.
TEST(SampleTimeline, LateChangeLandsAtTheNextSample) {
  SampleTimeline timeline(kRate);
  timeline.Begin(0);
  RenderAll(timeline, 1000);  // more than the clock allowed
  timeline.Switch(Ticks{1}, 1397);
  timeline.Settled(Ticks{50});
  const auto samples = RenderAll(timeline, timeline.Renderable());
  ASSERT_FALSE(samples.empty());
  EXPECT_GT(samples[0], 0);
}

}  // namespace
}  // namespace tavlo::sound
