#pragma once
#include <string_view>

namespace tavlo::sound {

// What the game needs of the tone player.
class Music {
 public:
  virtual ~Music() = default;
  // Queues the notes and rests of a music string and returns by the
  // foreground rule: once at most one sound waits to begin and the sound
  // playing now ends within one tick.
  virtual void PlayMusic(std::string_view music) = 0;
  // Silences at once and drops whatever is queued.
  virtual void StopMusic() = 0;
};

}  // namespace tavlo::sound
