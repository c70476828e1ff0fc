#pragma once

// Plays the short click that marks an accepted announcement. Playing must not block; a missing sound
// system is not an error.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void Play() = 0;
};
