#pragma once
// The game's tone player: the real tick clock with sound through ALSA's
// default device, or in silence where there is none.
#include <memory>

#include "console/fatal_error.h"
#include "sound/background_thread.h"
#include "sound/tone_player.h"

namespace tavlo::sound {

class StreamToneOutput;

// The output for the game: ALSA's "default" PCM, fed by a thread of its own.
// Throws std::system_error when that thread cannot start.
std::unique_ptr<StreamToneOutput> MakeAlsaOutput();

// tryAlsa false, a device that cannot be opened, or a thread that cannot
// start gives the same player with silent output: the game keeps its pace
// either way. The caller registers StopMusic as the sound end step.
std::unique_ptr<TonePlayer> MakeSystemTonePlayer(console::FatalReporter& fatal, bool tryAlsa = true,
                                                 ThreadStarter startThread = StartBackgroundThread);

}  // namespace tavlo::sound
