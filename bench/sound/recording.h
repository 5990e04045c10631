#pragma once
// The recording side of the benchmarks and the real-sound check: the null
// sink's monitor recorded for a whole run, and the tones found in it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavlo::bench {

inline constexpr unsigned kRecordingRate = 48000;

// The samples of a recording in the recorder's format: s16le, mono.
inline std::vector<std::int16_t> SamplesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return samples;
}

// Records the sink's monitor ($TAVLO_RECORD_MONITOR) for the whole run,
// into a file of its own that Stop reads: the recorder is a process of its
// own and no thread of the benchmark's reads meanwhile, so that the
// processor time a benchmark counts is all the sound output's.
class Recorder {
 public:
  Recorder() {
    const char* command = std::getenv("TAVLO_RECORD_MONITOR");
    if (command == nullptr) return;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return;
    fd_ = dup(fileno(file));
    std::fclose(file);
    if (fd_ < 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fd_, STDOUT_FILENO);
      close(fd_);
      execl("/bin/sh", "sh", "-c", (std::string("exec ") + command).c_str(), nullptr);
      _exit(127);
    }
  }
  ~Recorder() { Stop(); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  bool Running() const { return pid_ > 0; }
  std::vector<std::int16_t> Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    std::vector<std::uint8_t> bytes;
    if (fd_ < 0) return {};
    std::uint8_t chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t got = pread(fd_, chunk, sizeof chunk, at);
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
      at += got;
    }
    close(fd_);
    fd_ = -1;
    return SamplesOf(bytes);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// A tone of the recording: samples [first, end) well above silence (0) and
// far below a tone, with no dip of 1 ms or more between them.
struct Tone {
  std::int64_t first, end;
};

inline std::vector<Tone> FindTones(const std::vector<std::int16_t>& s) {
  constexpr int kThreshold = 200;
  const std::int64_t bridge = kRecordingRate / 1000;
  std::vector<Tone> tones;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(s.size()); ++i) {
    if (std::abs(s[static_cast<std::size_t>(i)]) < kThreshold) continue;
    if (!tones.empty() && i - tones.back().end < bridge) {
      tones.back().end = i + 1;
    } else {
      tones.push_back({i, i + 1});
    }
  }
  return tones;
}

}  // namespace tavlo::bench
