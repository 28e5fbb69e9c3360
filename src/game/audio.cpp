#include "game/audio.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <future>

#include "game/synth.h"

namespace fr::sdl {
namespace {
// ALSA writes a screen of errors when there is no sound card; the one line below says enough.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

MixerSound::MixerSound(const Assets& assets, int fps) {
  snd_lib_error_set_handler(quiet_alsa);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    message_ = std::string("no audio: ") + SDL_GetError() + "; running silent";
    return;
  }
  // Frequency may follow the device; the format and channels are what the samples are made in.
  if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
    message_ = std::string("no audio device: ") + Mix_GetError() + "; running silent";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  int rate = 44100, channels = 2;
  Uint16 format = AUDIO_S16SYS;
  Mix_QuerySpec(&rate, &format, &channels);
  Mix_AllocateChannels(static_cast<int>(assets.sounds.size()));
  // Each sound is made on its own thread: made before the first frame they would hold it up.
  for (const SoundInfo& s : assets.sounds)
    making_.push_back(std::async(
        std::launch::async, [&s, fps, rate] { return synthesize(s.name, s.frames, fps, rate); }));
  samples_.resize(making_.size());
  chunks_.assign(making_.size(), nullptr);
  open_ = true;
}

MixerSound::~MixerSound() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  for (Mix_Chunk* c : chunks_)
    if (c) Mix_FreeChunk(c);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* MixerSound::chunk(std::size_t i) {
  if (!chunks_[i] && making_[i].valid()) {
    samples_[i] = making_[i].get();
    chunks_[i] = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(samples_[i].data()),
                                   static_cast<Uint32>(samples_[i].size() * sizeof(std::int16_t)));
  }
  return chunks_[i];
}

void MixerSound::set_volume(int percent) {
  if (open_) Mix_Volume(-1, std::clamp(percent, 0, 100) * MIX_MAX_VOLUME / 100);
}

// Each sound has its own channel: playing it again restarts it, as the core expects.
void MixerSound::play(SoundId id) {
  if (!open_ || id < 0 || static_cast<std::size_t>(id) >= chunks_.size()) return;
  if (Mix_Chunk* c = chunk(static_cast<std::size_t>(id))) Mix_PlayChannel(id, c, 0);
}

void MixerSound::stop(SoundId id) {
  if (!open_ || id < 0 || static_cast<std::size_t>(id) >= chunks_.size()) return;
  Mix_HaltChannel(id);
}

}  // namespace fr::sdl
