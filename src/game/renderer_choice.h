#pragma once
// Which of SDL's renderers the game draws with. OpenGL on a software rasteriser costs several
// times what SDL's own software renderer costs for the same frame, so "auto" takes the GPU's
// renderer only when the OpenGL behind it is a real GPU.

#include <optional>
#include <string>

namespace fr::sdl {

struct RendererChoice {
  bool software = false;
  std::string why;  // one line for the start-up message
};

// A GL_RENDERER string that names a software rasteriser (llvmpipe, softpipe, swrast).
bool is_software_rasteriser(const std::string& gl_renderer);

// Starts finding out, for "auto", what OpenGL this display has. The asking happens in a child
// process, beside the game's own start-up: loading a software rasteriser costs tens of megabytes
// that the game would keep if it asked itself. The answer is kept for the next start, which takes
// it without waiting. Call before SDL_Init.
class RendererProbe {
 public:
  explicit RendererProbe(const std::string& setting);
  ~RendererProbe();
  RendererProbe(const RendererProbe&) = delete;
  RendererProbe& operator=(const RendererProbe&) = delete;

  // The choice (waits for the child). Call before the game's window is made: the software choice
  // sets SDL's hint against framebuffer acceleration.
  RendererChoice choose();

 private:
  std::string setting_;
  std::optional<std::string> kept_;  // the last start's answer, when there is one
  int pid_ = -1, fd_ = -1;
};

// Milliseconds since this process began (from the kernel's record of its start, to 10 ms).
long ms_since_process_start();

}  // namespace fr::sdl
