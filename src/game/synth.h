#pragma once
// The machine's sounds made from our own waveforms.

#include <cstdint>
#include <string_view>
#include <vector>

namespace fr::sdl {

// Stereo 16-bit samples of one sound at `rate` samples per second, lasting exactly `frames`
// frames of the frame loop at `fps`.
std::vector<std::int16_t> synthesize(std::string_view name, int frames, int fps, int rate);

}  // namespace fr::sdl
