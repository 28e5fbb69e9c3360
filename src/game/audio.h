#pragma once
// The machine's sounds, synthesized at start-up as mixer chunks that last exactly as many frames
// as the core's sound table says, so that is-playing means the same here as in the core. They are
// made beside the first frames, and a sound wanted before it is made is waited for.

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/services.h"

namespace fr::sdl {

class MixerSound final : public SoundOut {
 public:
  // Opens the audio device; without one the machine runs silent and `message` says why.
  MixerSound(const Assets& assets, int fps);
  ~MixerSound() override;
  MixerSound(const MixerSound&) = delete;
  MixerSound& operator=(const MixerSound&) = delete;

  bool open() const { return open_; }
  const std::string& message() const { return message_; }

  // 0 (silent) to 100 (the sounds as made).
  void set_volume(int percent);

  void play(SoundId id) override;
  void stop(SoundId id) override;

 private:
  bool open_ = false;
  std::string message_;
  // The chunk of sound i, made when first wanted from what its thread synthesized.
  Mix_Chunk* chunk(std::size_t i);
  std::vector<std::future<std::vector<std::int16_t>>> making_;
  std::vector<std::vector<std::int16_t>> samples_;
  std::vector<Mix_Chunk*> chunks_;  // null until made
};

}  // namespace fr::sdl
