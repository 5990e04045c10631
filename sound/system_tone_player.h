#pragma once
// The game's tone player: the real tick clock with sound through ALSA's
// default device, or in silence where there is none.
#include <memory>

#include "console/fatal_error.h"
#include "sound/music.h"

namespace tavlo::sound {

// tryAlsa false, or a device that cannot be opened, gives the same player
// with silent output: the game keeps exactly its pace either way. The caller
// registers StopMusic as the sound end step.
std::unique_ptr<Music> MakeSystemTonePlayer(console::FatalReporter& fatal, bool tryAlsa = true);

}  // namespace tavlo::sound
