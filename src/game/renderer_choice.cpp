#include "game/renderer_choice.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

namespace fr::sdl {
namespace {

// What OpenGL would be used: a hidden window with a context, asked for its renderer string.
std::string probe_gl_renderer() {
  SDL_Window* w =
      SDL_CreateWindow("fruitring (probe)", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) return {};
  std::string name;
  if (SDL_GLContext ctx = SDL_GL_CreateContext(w)) {
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    if (auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
      if (const unsigned char* s = get(kGlRenderer)) name = reinterpret_cast<const char*>(s);
    SDL_GL_DeleteContext(ctx);
  }
  SDL_DestroyWindow(w);
  return name;
}

}  // namespace

bool is_software_rasteriser(const std::string& gl_renderer) {
  std::string s = gl_renderer;
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (s.find(soft) != std::string::npos) return true;
  return false;
}

RendererChoice choose_renderer(const std::string& setting) {
  RendererChoice c;
  if (setting == "software") {
    c.software = true;
    c.why = "software (the renderer setting)";
  } else if (setting == "gpu") {
    c.why = "gpu (the renderer setting)";
  } else {
    const std::string gl = probe_gl_renderer();
    if (gl.empty()) {
      c.software = true;
      c.why = "software (no OpenGL)";
    } else if (is_software_rasteriser(gl)) {
      c.software = true;
      c.why = "software (OpenGL is only a software rasteriser: " + gl + ")";
    } else {
      c.why = "gpu (" + gl + ")";
    }
  }
  // The window's pixels go to the display straight, not through an OpenGL texture.
  if (c.software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return c;
}

}  // namespace fr::sdl
