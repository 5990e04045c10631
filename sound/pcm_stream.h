#pragma once
// The sound device as the writer thread sees it: one mono S16 stream that
// takes samples without ever blocking. What the sound servers behind it do
// is in sound/sound_servers.h.
#include <cstdint>

namespace tavlo::sound {

class PcmStream {
 public:
  virtual ~PcmStream() = default;
  virtual unsigned Rate() const = 0;
  // Room in the device's buffer, in samples.
  virtual long Capacity() const = 0;
  // Samples written and not yet played, or a negative errno.
  virtual long Queued() = 0;
  // Takes up to `count` samples without blocking: how many it took, or a
  // negative errno.
  virtual long Write(const std::int16_t* samples, long count) = 0;
  // After an error from Queued or Write: gets the stream going again
  // (an underrun, a suspend). False when the device is gone.
  virtual bool Recover(long error) = 0;
  // Stops at once and forgets what is queued; the next Write starts again.
  virtual void Drop() = 0;
  // Samples from one written now to its sound leaving the device, or -1.
  virtual long Delay() = 0;
};

}  // namespace tavlo::sound
