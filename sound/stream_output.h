#pragma once
// The sound output over a PCM stream: the clock's calls are noted down in
// a mailbox and handed to a writer thread, which feeds the stream as
// sound/stream_writer.h says. The device is only ever touched by the
// writer, so a slow, stuck or broken device never holds up the clock or
// the game. The writer asks for real-time scheduling where the user's
// limits allow it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/pcm_stream.h"
#include "sound/stream_writer.h"
#include "sound/tick.h"
#include "sound/tone_output.h"

namespace tavlo::sound {

class StreamToneOutput : public ToneOutput {
 public:
  using Clock = std::chrono::steady_clock;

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

 private:
  struct Event {
    enum class Kind { kBegin, kSwitch, kEnd };
    Kind kind;
    Ticks tick;
    int hz;
    Clock::time_point start;  // of the run, for kBegin
  };

  void Push(const Event& event);
  void WriterLoop();
  void Apply(const std::vector<Event>& events, Ticks settled);

  std::function<std::unique_ptr<PcmStream>()> open_;

  // Shared with the clock; guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Event> events_;
  Ticks settled_{0};  // of the latest run
  bool wakeRequested_ = false;
  bool shutdown_ = false;

  StreamWriter writer_;  // the writer thread's own
  std::thread thread_;   // last, so it starts after the rest
};

}  // namespace tavlo::sound
