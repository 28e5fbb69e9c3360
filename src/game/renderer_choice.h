#pragma once
// Which of SDL's renderers the game draws with. OpenGL on a software rasteriser costs several
// times what SDL's own software renderer costs for the same frame, so "auto" takes the GPU's
// renderer only when the OpenGL behind it is a real GPU.

#include <string>

namespace fr::sdl {

struct RendererChoice {
  bool software = false;
  std::string why;  // one line for the start-up message
};

// A GL_RENDERER string that names a software rasteriser (llvmpipe, softpipe, swrast).
bool is_software_rasteriser(const std::string& gl_renderer);

// setting: "auto", "gpu" or "software". Call after SDL_Init and before the game's window is
// made: the software choice sets SDL's hint against framebuffer acceleration, which SDL reads when
// the window's surface is made.
RendererChoice choose_renderer(const std::string& setting);

}  // namespace fr::sdl
