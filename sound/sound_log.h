#pragma once
// The sound log, for a player whose game is silent or stutters: with
// TAVLO_LOG=FILE in the environment, what the sound did is appended to FILE
// (the device opened, each underrun and recovery, a device that failed and
// why, the fall back to silence, ALSA's own messages), each line with its
// time. Without the variable nothing is written and no file is touched; a
// file that cannot be opened is ignored, and the game plays on.
//
// Writing to a file may block for as long as the disk likes (a regular
// file ignores O_NONBLOCK), and the sound writer must never wait. So a line
// is only formatted and copied into a ring of slots under a lock that is
// tried, never waited for (a line that finds it taken or the ring full is
// counted as lost), and a thread of the log's own, started with the first
// line, writes the lines out.
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <thread>

namespace tavlo::sound {

inline constexpr const char* kSoundLogVariable = "TAVLO_LOG";

// Appends one line to the log TAVLO_LOG names, if any; printf's format.
// Never blocks. The log opens at the first of these calls.
void LogSound(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether LogSound writes anywhere: a line costly to make is made only then.
bool SoundLogging();

// One log on one file: what LogSound writes to (opened from the
// environment at its first line), and what the tests open on a file of
// their own.
class SoundLog {
 public:
  // Appends to `path`; a path that cannot be opened makes a log that
  // writes nothing. Nothing is touched for nullptr.
  explicit SoundLog(const char* path);
  ~SoundLog();  // writes out every line taken
  SoundLog(const SoundLog&) = delete;
  SoundLog& operator=(const SoundLog&) = delete;

  bool Open() const { return fd_ >= 0; }
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LineV(const char* format, va_list arguments);

 private:
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kLineBytes = 240;
  struct Slot {
    timespec time{};
    std::array<char, kLineBytes> text{};
  };

  void WriteOut();
  void WriteSlot(const Slot& slot) const;
  void WriteText(const char* text, std::size_t size) const;
  void Wake();

  int fd_ = -1;
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;  // taken while a line is copied in
  std::array<Slot, kSlots> slots_{};
  std::atomic<std::uint32_t> taken_{0};       // lines copied in, ever
  std::atomic<std::uint32_t> writtenOut_{0};  // of them, by the log thread
  std::atomic<std::uint32_t> lost_{0};        // lines that found no room
  std::atomic<std::uint32_t> news_{0};        // a line taken, or the end
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tavlo::sound
