#pragma once
// The game's sound output: ALSA's default device, fed by a writer thread of
// its own, or silence where there is none. The program builds the real
// clock and the tone player on it.
#include <memory>

#include "sound/tone_output.h"

namespace tavlo::sound {

// `sound` false (NOSOUND: rests need no device), a device that cannot be
// opened, or a writer thread that cannot start gives silence: the game keeps
// its pace either way, as the clock keeps it.
std::unique_ptr<ToneOutput> MakeGameOutput(bool sound);

}  // namespace tavlo::sound
