#pragma once
#include <cstdint>
#include <string_view>

#include "console/command_line.h"
#include "console/screen.h"
#include "sound/music.h"

namespace tavlo::game {

// The command line that turns every note into a rest of its length: the
// word NOSOUND in any letter case. The program then opens no sound device.
bool SoundOffBy(const console::CommandLine& commandLine);

// Shows and sounds the four pads and the rest between them. Pad digits:
// "1" to "4" name the pads, "0" a rest.
class Pads {
 public:
  Pads(console::TextScreen& screen, sound::Music& music, const console::CommandLine& commandLine);

  // Draws the pad's label at row 2 and queues its note ("0": a rest, nothing
  // drawn). Any other text only sets the colours. Always ends in 15 on 0.
  // Returns as the tone player's foreground rule lets it, usually while the
  // sound queued here still plays.
  void ShowPad(std::string_view pad);

  // Steps 1 to count of steps, each as: clear, a rest, the step's pad. Steps
  // past the end of the text are empty: cleared and rested, nothing shown.
  void PlaySequence(std::string_view steps, std::int16_t count);

 private:
  // Worked out anew on every pad, never kept.
  bool SoundOff() const;

  console::TextScreen& screen_;
  sound::Music& music_;
  const console::CommandLine& commandLine_;
};

}  // namespace tavlo::game
