#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_timing.h"

namespace tavlo::console {

using KeyClock = std::chrono::steady_clock;

// What the decoder found at the front of the bytes fed so far.
enum class KeyEventKind {
  kNone,     // no bytes, or the start of a sequence whose rest has not come yet
  kKey,      // a key string for PollKey: one character, or code 0 and a scan code
  kIgnored,  // a key the game's table does not list, consumed whole
  kReport,   // no key at all: a terminal reply, mouse or focus report, paste marker
};

struct KeyEvent {
  KeyEventKind kind = KeyEventKind::kNone;
  std::string key;  // only for kKey
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Turns the bytes a terminal sends into the game's key strings. It never
// reads: the keyboard feeds it whatever arrived and asks for keys, passing
// the time, so that a lone Esc can be told from the start of a sequence.
class KeyDecoder {
 public:
  // A sequence start (Esc, or Esc and part of a sequence) that sees no new
  // byte for this long is decided on what is there: a lone Esc is the Esc key.
  static constexpr std::chrono::milliseconds kEscTimeout = timing::kEscTimeout;
  // Longer sequences are no key: once they reach this size they are
  // reported as ignored, and the rest of them is skipped as it comes, byte
  // by byte, up to the final byte, without being held.
  static constexpr std::size_t kMaxSequence = 64;
  static constexpr std::size_t kMaxStringSequence = 4096;

  // Bytes that arrived at a known moment: the silence counts from then, so
  // that bytes read late (typed while the program was busy) are decided by
  // when they were typed. With no known arrival it counts from the next
  // NextKey.
  void Feed(std::string_view bytes, std::optional<KeyClock::time_point> arrived);
  void Feed(std::string_view bytes) { Feed(bytes, std::nullopt); }
  // Takes the next decoded thing out; kNone leaves the bytes where they are.
  KeyEvent NextKey(KeyClock::time_point now);
  // When bytes wait for the Esc timeout: how long until NextKey decides them.
  std::optional<KeyClock::duration> TimeUntilDecision(KeyClock::time_point now) const;
  // Drops every byte held.
  void Clear();
  bool Empty() const { return start_ == buffer_.size(); }
  // Whether only the start of a sequence is held, so that the next byte
  // belongs to the same key.
  bool HoldsUnfinishedKey() const;

  // What the rest of an overlong sequence may still hold.
  enum class Skipping {
    kNothing,
    kCsiParameters,     // parameter bytes, intermediates, then the final byte
    kCsiIntermediates,  // intermediates, then the final byte
    kSs3Digits,         // modifier digits, then the final byte
  };

 private:
  void Consume(std::size_t length);
  // Takes the bytes of `bytes` that continue the skipped sequence, and its
  // final byte, which ends it; a byte that cannot continue it ends it too
  // and is not taken. Returns how many were taken.
  std::size_t Skip(std::string_view bytes);
  // Whether the input has been silent for the Esc timeout; a wait starts
  // now when none was running or new bytes came since.
  bool SilentForTimeout(KeyClock::time_point now);

  std::string buffer_;
  std::size_t start_ = 0;
  Skipping skipping_ = Skipping::kNothing;
  bool freshBytes_ = false;  // bytes arrived since the last wait started
  std::optional<KeyClock::time_point> waitingSince_;
};

}  // namespace tavlo::console
