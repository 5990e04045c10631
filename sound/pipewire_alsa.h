#pragma once
// The properties that PipeWire's ALSA plugin gives the stream it opens. It
// reads them only from the PIPEWIRE_ALSA environment variable, as it opens
// the PCM, and other plugins ignore the variable.
//
// The game's stream asks to stay on its driver when stopped
// (node.always-process): a stopped node otherwise leaves the graph, which
// then runs at the quantum of whatever other stream is on the sink, and the
// stream's next start waits for one of those longer cycles and is heard
// some 22-43 ms late. Kept on its driver, it is heard within one of its own
// cycles, at the cost of the server's waking at the game's quantum while the
// stream is open (sound/sound_servers.h).
#include <optional>
#include <string>

namespace tavlo::sound {

inline constexpr const char* kPipeWireAlsaVariable = "PIPEWIRE_ALSA";

// The value to open the PCM with, given what the user set (or nullptr): the
// user's own properties with the game's added, or nothing to change where
// the user already says node.always-process, or set something other than
// one object of properties.
std::optional<std::string> MergedPipeWireAlsa(const char* userValue);

// Sets PIPEWIRE_ALSA to the merged value while it lives, for one
// snd_pcm_open, and puts back what the user had (or no variable) when it
// ends, so that no process started later inherits it. The environment is
// the process's: only a thread that is the one to read or change it at the
// time may use this (the program reads its environment before the sound
// starts).
class PipeWireAlsaForOpen {
 public:
  PipeWireAlsaForOpen();
  ~PipeWireAlsaForOpen();
  PipeWireAlsaForOpen(const PipeWireAlsaForOpen&) = delete;
  PipeWireAlsaForOpen& operator=(const PipeWireAlsaForOpen&) = delete;

 private:
  std::optional<std::string> userValue_;
  bool changed_ = false;
};

}  // namespace tavlo::sound
