#include "game/atlas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "game/art.h"
#include "game/placement.h"

namespace fr::sdl {

SDL_Texture* texture_from_cairo(SDL_Renderer* r, unsigned char* data, int w, int h, int stride) {
  SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) return nullptr;
  // Cairo's pixels are premultiplied: blend them as such where the renderer allows it.
  const SDL_BlendMode premultiplied = SDL_ComposeCustomBlendMode(
      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
      SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
  if (SDL_SetTextureBlendMode(t, premultiplied) != 0) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = row[x];
        const std::uint32_t a = p >> 24;
        if (a == 0 || a == 255) continue;
        auto un = [a](std::uint32_t c) {
          return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
        };
        row[x] = (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
      }
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  }
  SDL_UpdateTexture(t, nullptr, data, stride);
  return t;
}

Atlas::Atlas(SDL_Renderer* r, const Assets& assets) : r_(r), assets_(assets) {}

Atlas::~Atlas() { free_pages(); }

void Atlas::free_pages() {
  for (SDL_Texture* t : pages_) SDL_DestroyTexture(t);
  pages_.clear();
}

const Atlas::Cell* Atlas::cell(PictureId p, int frame) const {
  if (p < 0 || static_cast<std::size_t>(p) >= cells_.size()) return nullptr;
  const auto& frames = cells_[static_cast<std::size_t>(p)];
  if (frame < 0 || static_cast<std::size_t>(frame) >= frames.size()) return nullptr;
  return &frames[static_cast<std::size_t>(frame)];
}

void Atlas::build(double scale) {
  free_pages();
  scale_ = scale;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(r_, &info);
  int page_size = 4096;
  if (info.max_texture_width > 0) page_size = std::min(page_size, info.max_texture_width);
  if (info.max_texture_height > 0) page_size = std::min(page_size, info.max_texture_height);

  struct Item {
    PictureId p;
    int frame;
    int w, h;
  };
  std::vector<Item> items;
  cells_.assign(assets_.pictures.size(), {});
  for (std::size_t i = 0; i < assets_.pictures.size(); ++i) {
    const PictureInfo& pi = assets_.pictures[i];
    const auto p = static_cast<PictureId>(i);
    const double m = art::margin(p);
    const double k = picture_factor(p) * scale;
    const int w = static_cast<int>(std::ceil((pi.w + 2 * m) * k)) + 2;
    const int h = static_cast<int>(std::ceil((pi.h + 2 * m) * k)) + 2;
    cells_[i].resize(static_cast<std::size_t>(pi.frames));
    for (int f = 0; f < pi.frames; ++f) items.push_back({p, f, w, h});
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.h > b.h; });

  // Shelf packing, then one Cairo surface per page.
  int page = 0, x = 0, y = 0, shelf = 0;
  std::vector<int> page_h(1, 0);
  for (const Item& it : items) {
    if (x + it.w > page_size) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    if (y + it.h > page_size) {
      ++page;
      page_h.push_back(0);
      x = y = shelf = 0;
    }
    Cell& c = cells_[static_cast<std::size_t>(it.p)][static_cast<std::size_t>(it.frame)];
    c.page = page;
    c.src = {x + 1, y + 1, it.w - 2, it.h - 2};
    c.margin = art::margin(it.p);
    x += it.w;
    shelf = std::max(shelf, it.h);
    page_h.back() = std::max(page_h.back(), y + it.h);
  }

  for (int pg = 0; pg <= page; ++pg) {
    const int w = page_size, h = page_h[static_cast<std::size_t>(pg)];
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    for (const Item& it : items) {
      const Cell& c = cells_[static_cast<std::size_t>(it.p)][static_cast<std::size_t>(it.frame)];
      if (c.page != pg) continue;
      const PictureInfo& pi = assets_.pictures[static_cast<std::size_t>(it.p)];
      cairo_save(cr);
      cairo_rectangle(cr, c.src.x, c.src.y, c.src.w, c.src.h);
      cairo_clip(cr);
      cairo_translate(cr, c.src.x, c.src.y);
      cairo_scale(cr, scale * picture_factor(it.p), scale * picture_factor(it.p));
      cairo_translate(cr, c.margin + pi.w / 2, c.margin + pi.h / 2);
      art::draw_frame(cr, it.p, it.frame);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    pages_.push_back(texture_from_cairo(r_, cairo_image_surface_get_data(s), w, h,
                                        cairo_image_surface_get_stride(s)));
    cairo_surface_destroy(s);
  }
}

}  // namespace fr::sdl
