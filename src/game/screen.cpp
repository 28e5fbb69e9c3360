#include "game/screen.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "game/art.h"
#include "state/board_assets.h"

namespace fr::sdl {
namespace {

int picture_layer(PictureId p) {
  switch (p) {
    case pic::sun:
    case pic::sweeper:
    case pic::character1:
    case pic::character2:
    case pic::character3:
    case pic::grape2:
      return 1;
    case pic::intro_pointer:
    case pic::top_up_marker:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

Screen::Screen(const ScreenOptions& opt, const Assets& assets)
    : windowed_(opt.windowed), assets_(assets) {
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  int w = opt.window_w, h = opt.window_h;
  if (opt.windowed) {
    flags |= SDL_WINDOW_RESIZABLE;
  } else {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (opt.kiosk) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_KEYBOARD_GRABBED;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      w = mode.w;
      h = mode.h;
    }
  }
  window_ = SDL_CreateWindow("fruitring (starting)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             w, h, flags);
  if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  if (opt.kiosk) SDL_SetWindowKeyboardGrab(window_, SDL_TRUE);
  Uint32 rflags = SDL_RENDERER_ACCELERATED | (opt.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
  renderer_ = SDL_CreateRenderer(window_, -1, rflags);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_)
    throw std::runtime_error(std::string("cannot create a renderer: ") + SDL_GetError());
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  renderer_name_ = info.name ? info.name : "?";
  atlas_ = std::make_unique<Atlas>(renderer_, assets_);
  text_ = std::make_unique<TextCache>(renderer_);
}

Screen::~Screen() {
  text_.reset();
  atlas_.reset();
  if (background_) SDL_DestroyTexture(background_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void Screen::display_size(int& w, int& h) const {
  if (!windowed_) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0) {
      w = mode.w;
      h = mode.h;
      return;
    }
  }
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  w = std::max(w, 1);
  h = std::max(h, 1);
}

void Screen::to_board(int wx, int wy, double& bx, double& by) const {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  const double px = wx * static_cast<double>(out_w_) / std::max(ww, 1);
  const double py = wy * static_cast<double>(out_h_) / std::max(wh, 1);
  bx = (px - ox_) / scale_;
  by = (py - oy_) / scale_;
}

void Screen::rebuild_background(double rx, double ry, double rw, double rh) {
  if (background_) SDL_DestroyTexture(background_);
  const int w = std::max(1, static_cast<int>(std::ceil(rw * scale_)));
  const int h = std::max(1, static_cast<int>(std::ceil(rh * scale_)));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, scale_, scale_);
  cairo_translate(cr, -rx, -ry);
  art::draw_cabinet(cr, rx, ry, rw, rh);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  background_ = texture_from_cairo(renderer_, cairo_image_surface_get_data(s), w, h,
                                   cairo_image_surface_get_stride(s));
  // The cabinet is opaque: copying it needs no blending.
  if (background_) SDL_SetTextureBlendMode(background_, SDL_BLENDMODE_NONE);
  cairo_surface_destroy(s);
}

void Screen::render(const std::vector<DrawCommand>& commands, const View& view) {
  SDL_GetRendererOutputSize(renderer_, &out_w_, &out_h_);
  if (out_w_ <= 0 || out_h_ <= 0 || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) return;
  // What is shown: the view, widened where needed so that the whole board always fits.
  const double rx = std::min(view.x, 0.0), ry = std::min(view.y, 0.0);
  const double rw = std::max(view.x + view.w, kBoardW) - rx;
  const double rh = std::max(view.y + view.h, kBoardH) - ry;
  const double scale = std::min(out_w_ / rw, out_h_ / rh);
  if (scale != scale_ || atlas_->scale() != scale) {
    scale_ = scale;
    atlas_->build(scale);
    text_->set_scale(scale);
    bg_key_[0] = -1;
  }
  ox_ = std::round((out_w_ - rw * scale) / 2 - rx * scale);
  oy_ = std::round((out_h_ - rh * scale) / 2 - ry * scale);
  const double key[5] = {rx, ry, rw, rh, scale};
  if (!std::equal(key, key + 5, bg_key_)) {
    rebuild_background(rx, ry, rw, rh);
    std::copy(key, key + 5, bg_key_);
  }
  clip_ = {static_cast<int>(std::round(ox_ + rx * scale)),
           static_cast<int>(std::round(oy_ + ry * scale)), static_cast<int>(std::ceil(rw * scale)),
           static_cast<int>(std::ceil(rh * scale))};

  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderSetClipRect(renderer_, &clip_);
  SDL_RenderCopy(renderer_, background_, nullptr, &clip_);

  auto draw = [&](const DrawCommand& c) {
    switch (c.kind) {
      case DrawCommand::Kind::picture: {
        const Atlas::Cell* cell = atlas_->cell(c.picture, c.frame);
        if (!cell || cell->page < 0) break;
        const PictureInfo& pi = assets_.pictures[static_cast<std::size_t>(c.picture)];
        const SDL_Rect dst{
            static_cast<int>(std::round(ox_ + (c.x - pi.w / 2 - cell->margin) * scale)),
            static_cast<int>(std::round(oy_ + (c.y - pi.h / 2 - cell->margin) * scale)),
            cell->src.w, cell->src.h};
        SDL_RenderCopy(renderer_, atlas_->page(cell->page), &cell->src, &dst);
        break;
      }
      case DrawCommand::Kind::rect: {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, c.colour & 255, (c.colour >> 8) & 255,
                               (c.colour >> 16) & 255, 255);
        const SDL_FRect r{static_cast<float>(ox_ + std::min(c.x, c.x2) * scale),
                          static_cast<float>(oy_ + std::min(c.y, c.y2) * scale),
                          static_cast<float>(std::fabs(c.x2 - c.x) * scale),
                          static_cast<float>(std::fabs(c.y2 - c.y) * scale)};
        SDL_RenderFillRectF(renderer_, &r);
        break;
      }
      case DrawCommand::Kind::text: {
        const TextImage& t = text_->get(c.font, c.colour, text_of(c));
        if (!t.texture) break;
        const SDL_Rect dst{static_cast<int>(std::round(ox_ + c.x * scale)) - t.pad,
                           static_cast<int>(std::round(oy_ + c.y * scale)) - t.pad, t.w, t.h};
        SDL_RenderCopy(renderer_, t.texture, nullptr, &dst);
        break;
      }
    }
  };
  // The board's pictures come first in the list. Among them, the figures that fly over the ring
  // and the intro pointer are drawn above the fixed pictures, whatever their place in the list.
  std::size_t pictures = 0;
  while (pictures < commands.size() && commands[pictures].kind == DrawCommand::Kind::picture)
    ++pictures;
  for (int layer = 0; layer < 3; ++layer)
    for (std::size_t i = 0; i < pictures; ++i)
      if (picture_layer(commands[i].picture) == layer) draw(commands[i]);
  for (std::size_t i = pictures; i < commands.size(); ++i) draw(commands[i]);
  SDL_RenderSetClipRect(renderer_, nullptr);
  text_->end_frame();
}

bool Screen::screenshot(const std::string& file, std::string& error) {
  const int w = out_w_, h = out_h_;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  const int stride = cairo_image_surface_get_stride(s);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888,
                           cairo_image_surface_get_data(s), stride) != 0) {
    error = std::string("cannot read the picture back: ") + SDL_GetError();
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_mark_dirty(s);
  return art::write_png_and_destroy(s, file, error);
}

}  // namespace fr::sdl
