// The writer's policy on its own, without a thread: a fake stream and the
// writer share a manual clock, and time passes from one of the writer's
// wake-ups to the next, as its thread would sleep.
#include "sound/stream_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "sound/stream_timing.h"
#include "sound/tick.h"
#include "tests/support/fake_stream.h"

namespace tavlo::sound {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class StreamWriterTest : public ::testing::Test {
 protected:
  StreamWriterTest() {
    device_->now = [this] { return now_; };
    writer_.Open(std::make_unique<FakeStream>(device_), now_);
  }

  // Lets the time pass to `until` as the writer's thread would sleep it:
  // fed at each wake-up its phase asks for.
  void RunUntil(Clock::time_point until) {
    for (;;) {
      const StreamWriter::Wait wait = writer_.WaitFor(now_);
      if (!wait || now_ + *wait > until) break;
      now_ += *wait;
      writer_.Feed(now_);
    }
    now_ = until;
  }

  // One tone from tick 1 for `ticks` ticks, told as the player tells it: a
  // run on the clock from now, its segments and what is settled at once,
  // the end when its clock step comes. Returns the end's moment.
  Clock::time_point PlayTone(std::int64_t ticks) {
    const Clock::time_point start = now_;
    writer_.Begin(start, now_);
    writer_.Switch(Ticks{1}, 1000);
    writer_.Settled(Ticks{ticks});
    writer_.Feed(now_);
    const Clock::time_point end = start + ToSteady(Ticks{1 + ticks});
    RunUntil(end);
    writer_.End(Ticks{1 + ticks});
    writer_.Feed(now_);
    return end;
  }

  int Drops() const { return device_->drops; }
  std::vector<std::int16_t> Samples() const { return device_->samples; }

  Clock::time_point now_ = Clock::time_point{} + 1h;
  std::shared_ptr<FakeDevice> device_ = std::make_shared<FakeDevice>();
  StreamWriter writer_;
};

// The stream is stopped as soon as it has played the run out, and the
// writer then sleeps until the next run: a game left waiting for a key
// wakes no thread. The tone is whole, and a run on the stream stopped
// since begins right after what it was given.
TEST_F(StreamWriterTest, AfterARunTheStreamIsPlayedOutThenStopped) {
  RunUntil(now_ + 100ms);  // the silence a new stream starts on
  constexpr std::int64_t kTicks = 20;
  const Clock::time_point end = PlayTone(kTicks);
  const int dropsAtTheEnd = Drops();

  RunUntil(end + 100ms);  // far more than the lead to play out
  EXPECT_EQ(Drops(), dropsAtTheEnd + 1);
  EXPECT_FALSE(writer_.WaitFor(now_).has_value()) << "a stopped stream wakes the writer";
  RunUntil(now_ + 10s);
  EXPECT_EQ(Drops(), dropsAtTheEnd + 1);

  const auto played = static_cast<std::int64_t>(Samples().size());
  PlayTone(kTicks);
  const auto runs = Sounding(Samples());
  ASSERT_EQ(runs.size(), 2u);
  const std::int64_t length = TickToSample(Ticks{1 + kTicks}, FakeStream::kRate) -
                              TickToSample(Ticks{1}, FakeStream::kRate);
  for (const auto& [first, last] : runs) EXPECT_EQ(last - first, length);
  EXPECT_EQ(runs[1].first, played + TickToSample(Ticks{1}, FakeStream::kRate));
  EXPECT_EQ(device_->recoveries, 0);
}

// StopMusic cuts a tone already rendered: what the stream holds of it is
// dropped, and the stream is given the lead of silence again and played
// out as after any run.
TEST_F(StreamWriterTest, CutToneIsDroppedAndTheStreamPrimedAgain) {
  RunUntil(now_ + 100ms);
  const Clock::time_point start = now_;
  writer_.Begin(start, now_);
  writer_.Switch(Ticks{1}, 1000);
  writer_.Settled(Ticks{500});
  writer_.Feed(now_);
  RunUntil(start + ToSteady(Ticks{50}));
  const int writesBeforeTheCut = device_->writes;
  const int dropsBeforeTheCut = Drops();
  writer_.End(Ticks{51});
  EXPECT_EQ(Drops(), dropsBeforeTheCut + 1);
  writer_.Feed(now_);
  EXPECT_GT(device_->writes, writesBeforeTheCut) << "no silence after the cut";

  const auto runs = Sounding(Samples());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_LT(runs[0].second - runs[0].first, TickToSample(Ticks{50}, FakeStream::kRate));
  RunUntil(now_ + 100ms);
  EXPECT_EQ(Drops(), dropsBeforeTheCut + 2);
  EXPECT_FALSE(writer_.WaitFor(now_).has_value());
}

}  // namespace
}  // namespace tavlo::sound
