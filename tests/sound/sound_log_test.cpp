// The sound log: lines appended with their time to the file TAVLO_LOG names,
// nothing where the file cannot be opened, and what the sound output tells
// of a real device, a missing one, an underrun and a device that fails.
#include "sound/sound_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "sound/alsa_pcm.h"
#include "sound/stream_writer.h"
#include "sound/tick.h"
#include "tests/support/fake_stream.h"

namespace tavlo::sound {
namespace {

using namespace std::chrono_literals;

std::string Read(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class SoundLogTest : public ::testing::Test {
 protected:
  ~SoundLogTest() override { unlink(path_.c_str()); }
  std::string path_ = ::testing::TempDir() + "tavlo-sound-log-" + std::to_string(getpid());
};

// Each line after the user's own text, whole, in order, with its time.
TEST_F(SoundLogTest, LinesAreAppendedWithTheirTime) {
  std::ofstream(path_) << "the user's own line\n";
  {
    SoundLog log(path_.c_str());
    ASSERT_TRUE(log.Open());
    log.Line("sound: first %d", 1);
    log.Line("sound: second %s", "line");
  }
  const std::regex expected(
      "the user's own line\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} sound: first 1\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} sound: second line\n");
  EXPECT_TRUE(std::regex_match(Read(path_), expected)) << Read(path_);
}

// A file that cannot be opened is ignored: the log takes lines and writes
// them nowhere.
TEST_F(SoundLogTest, UnopenableFileIsIgnored) {
  SoundLog log("/nonexistent-folder/tavlo.log");
  EXPECT_FALSE(log.Open());
  log.Line("sound: %s", "nowhere");
}

// Waits for the program's own log (TAVLO_LOG) to hold `text`: its thread
// writes each line out soon after it is taken.
bool AwaitInLog(const std::string& path, const std::string& text) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (Read(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What the sound output logs, through the log TAVLO_LOG names: the device
// opened (the tests' own ALSA null device, no server behind it), a device
// that does not exist and ALSA's own words for it, the silence that
// follows, an underrun recovered with the longer lead, and a device that
// fails for good. This test alone sets TAVLO_LOG, before the first line.
TEST_F(SoundLogTest, SoundOutputTellsWhatTheDeviceDid) {
  setenv(kSoundLogVariable, path_.c_str(), 1);

  EXPECT_NE(OpenAlsaPcm(AlsaPcmRequest{}), nullptr);
  EXPECT_TRUE(AwaitInLog(path_,
                         "sound: opened ALSA device \"default\" (no sound server): 48000 Hz, "
                         "period 256 samples, buffer 4800 samples\n"))
      << Read(path_);

  AlsaPcmRequest missing;
  missing.device = "tavlo_no_such_device";
  EXPECT_EQ(OpenAlsaPcm(missing), nullptr);
  EXPECT_TRUE(AwaitInLog(path_, "sound: cannot open ALSA device \"tavlo_no_such_device\": "))
      << Read(path_);
  EXPECT_TRUE(AwaitInLog(path_, "ALSA: Unknown PCM tavlo_no_such_device")) << Read(path_);

  StreamWriter silent;
  silent.Open(nullptr, std::chrono::steady_clock::now());
  EXPECT_TRUE(AwaitInLog(path_, "sound: no device opened: the game plays in silence\n"));

  auto now = std::chrono::steady_clock::now();
  const auto device = std::make_shared<FakeDevice>();
  device->now = [&now] { return now; };
  device->failAtWrite = 2;
  device->failWith = -EPIPE;
  StreamWriter underrunning;
  underrunning.Open(std::make_unique<FakeStream>(device), now);
  now += 10ms;
  underrunning.Begin(now, now);  // a tone, whose write underruns
  underrunning.Switch(Ticks{1}, 1000);
  underrunning.Settled(Ticks{100});
  underrunning.Feed(now);
  EXPECT_TRUE(AwaitInLog(path_, "sound: underrun, recovered; the lead is now 16 ms\n"))
      << Read(path_);

  const auto failing = std::make_shared<FakeDevice>();
  failing->failAtWrite = 1;
  failing->failWith = -ENODEV;
  failing->failForGood = true;
  StreamWriter gone;
  gone.Open(std::make_unique<FakeStream>(failing), now);
  EXPECT_TRUE(
      AwaitInLog(path_, "sound: the device failed for good: the game plays on in silence\n"))
      << Read(path_);
  unsetenv(kSoundLogVariable);
}

}  // namespace
}  // namespace tavlo::sound
