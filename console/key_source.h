#pragma once
#include <chrono>
#include <string>

namespace tavlo::console {

// Where the game's keys come from. PollKey returns the empty string when no
// key waits, one character for a key that has one, or the two characters
// code 0 and a scan code for keys such as the arrows and function keys.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual std::string PollKey() = 0;
  // Drops every key typed so far (only the fatal-error report uses it).
  virtual void DiscardTypeAhead() = 0;
  // Sleeps until `until` while the program is busy (its music plays): a
  // keyboard takes note of the keys typed meanwhile, so that each counts as
  // typed then, and redraws the screen when asked to.
  virtual void AwaitWhileBusy(std::chrono::steady_clock::time_point until) = 0;
};

}  // namespace tavlo::console
