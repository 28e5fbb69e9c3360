#pragma once
// Every picture frame of the game, drawn once at the display's scale and packed into a few large
// textures.

#include <SDL.h>

#include <functional>
#include <vector>

#include "platform/assets.h"

namespace fr::sdl {

// Uploads a Cairo ARGB32 image (premultiplied) into a new texture that blends correctly.
SDL_Texture* texture_from_cairo(SDL_Renderer* r, unsigned char* data, int w, int h, int stride);

// A w by h picture (Cairo ARGB32, w * 4 bytes a row) kept on disk beside the atlas under `kind`
// and the key of what it shows: read when kept, else made by `draw` (into zeroed pixels) and kept.
std::vector<unsigned char> kept_picture(const char* kind, const double (&key)[5], int w, int h,
                                        const std::function<void(unsigned char*)>& draw);

class Atlas {
 public:
  struct Cell {
    int page = -1;
    SDL_Rect src{};
    double margin = 0;  // board units around the bounding box
  };

  Atlas(SDL_Renderer* r, const Assets& assets);
  ~Atlas();
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;

  // Draws every frame at `scale` pixels per board unit (again when the scale changes).
  void build(double scale);
  double scale() const { return scale_; }

  const Cell* cell(PictureId p, int frame) const;
  SDL_Texture* page(int i) const { return pages_[static_cast<std::size_t>(i)]; }

 private:
  void free_pages();

  SDL_Renderer* r_;
  const Assets& assets_;
  double scale_ = 0;
  std::vector<std::vector<Cell>> cells_;  // [picture][frame]
  std::vector<SDL_Texture*> pages_;
};

}  // namespace fr::sdl
