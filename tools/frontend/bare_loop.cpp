// The yardstick of the front-end benchmark: a full-screen window that only clears and presents,
// paced like the game (fixed steps at the frame rate), on the renderer the game would choose.
//   fruitring-bare-loop [software|gpu] [frames] [fps]

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const bool software = argc < 2 || std::strcmp(argv[1], "gpu") != 0;
  const long frames = argc > 2 ? std::atol(argv[2]) : 300;
  const int fps = argc > 3 ? std::atoi(argv[3]) : 30;
  if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare loop: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* w = SDL_CreateWindow("bare loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   1280, 1024, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_Renderer* r =
      w ? SDL_CreateRenderer(w, -1, software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED)
        : nullptr;
  if (!r) {
    std::fprintf(stderr, "bare loop: %s\n", SDL_GetError());
    return 1;
  }
  const Uint64 freq = SDL_GetPerformanceFrequency();
  const Uint64 step = freq / static_cast<Uint64>(fps > 0 ? fps : 30);
  Uint64 next = SDL_GetPerformanceCounter();
  for (long f = 0; f < frames;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    const Uint64 now = SDL_GetPerformanceCounter();
    if (now < next) {
      const Uint64 wait_ms = (next - now) * 1000 / freq;
      if (wait_ms > 1) SDL_Delay(static_cast<Uint32>(wait_ms - 1));
      continue;
    }
    next += step;
    if (now >= next + freq / 4) next = now;
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    ++f;
  }
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
