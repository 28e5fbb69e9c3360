#include "game/screen.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "game/art.h"
#include "game/language.h"
#include "game/window_mode.h"
#include "state/board_assets.h"

namespace fr::sdl {

Screen::Screen(const ScreenOptions& opt, const Assets& assets)
    : windowed_(opt.windowed), assets_(assets) {
  software_ = opt.software;
  incremental_ = opt.software && opt.incremental;
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  int w = opt.window_w, h = opt.window_h;
  want_w_ = w;
  want_h_ = h;
  if (opt.windowed) {
    flags |= SDL_WINDOW_RESIZABLE;
  } else {
    // Made hidden and put in full screen once it is known whether a window manager runs.
    flags |= SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    if (opt.kiosk) flags |= SDL_WINDOW_KEYBOARD_GRABBED;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      w = mode.w;
      h = mode.h;
    }
  }
  window_ = SDL_CreateWindow("fruitring (starting)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             w, h, flags);
  if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  window_manager_ = has_window_manager(window_);
  set_minimum_size(window_);
  if (!opt.windowed) {
    set_full_screen(window_, true, window_manager_, want_w_, want_h_);
    SDL_ShowWindow(window_);
  }
  if (opt.kiosk) SDL_SetWindowKeyboardGrab(window_, SDL_TRUE);
  if (software_) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  } else {
    Uint32 rflags = SDL_RENDERER_ACCELERATED | (opt.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    renderer_ = SDL_CreateRenderer(window_, -1, rflags);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (!renderer_)
    throw std::runtime_error(std::string("cannot create a renderer: ") + SDL_GetError());
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  renderer_name_ = info.name ? info.name : "?";
  atlas_ = std::make_unique<Atlas>(renderer_, assets_);
  text_ = std::make_unique<TextCache>(renderer_);
}

Screen::~Screen() {
  for (auto& [key, t] : small_) SDL_DestroyTexture(t);
  for (auto& [key, t] : ui_texts_) SDL_DestroyTexture(t.texture);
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
  // Drawing the cabinet holds up the first frame: it is kept on disk as the atlas is.
  const double key[5] = {rx, ry, rw, rh, scale_};
  std::vector<unsigned char> pixels = kept_picture("cabinet", key, w, h, [&](unsigned char* data) {
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale_, scale_);
    cairo_translate(cr, -rx, -ry);
    art::draw_cabinet(cr, rx, ry, rw, rh);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
  });
  background_ = texture_from_cairo(renderer_, pixels.data(), w, h, w * 4);
  // The cabinet is opaque: copying it needs no blending.
  if (background_) SDL_SetTextureBlendMode(background_, SDL_BLENDMODE_NONE);
}

void Screen::render(const std::vector<DrawCommand>& commands, const View& view) {
  SDL_GetRendererOutputSize(renderer_, &out_w_, &out_h_);
  if (out_w_ <= 0 || out_h_ <= 0 || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) return;
  // What is shown: the view, widened where needed so that the whole board always fits.
  const double rx = std::min(view.x, -kRim), ry = std::min(view.y, -kRim);
  const double rw = std::max(view.x + view.w, kBoardW + kRim) - rx;
  const double rh = std::max(view.y + view.h, kBoardH + kRim) - ry;
  const double scale = std::min(out_w_ / rw, out_h_ / rh);
  if (scale != scale_ || atlas_->scale() != scale) {
    scale_ = scale;
    atlas_->build(scale);
    text_->set_scale(scale);
    bg_key_[0] = -1;
    canvas_known_ = false;  // new pictures, perhaps at the addresses of the old ones
  }
  ox_ = std::round((out_w_ - rw * scale) / 2 - rx * scale);
  oy_ = std::round((out_h_ - rh * scale) / 2 - ry * scale);
  const double key[5] = {rx, ry, rw, rh, scale};
  if (!std::equal(key, key + 5, bg_key_)) {
    rebuild_background(rx, ry, rw, rh);
    std::copy(key, key + 5, bg_key_);
    canvas_known_ = false;
  }
  clip_ = {static_cast<int>(std::round(ox_ + rx * scale)),
           static_cast<int>(std::round(oy_ + ry * scale)), static_cast<int>(std::ceil(rw * scale)),
           static_cast<int>(std::ceil(rh * scale))};

  if (out_w_ != painted_w_ || out_h_ != painted_h_) canvas_known_ = false;
  painted_w_ = out_w_;
  painted_h_ = out_h_;
  ops_.clear();
  pending_ = true;
  ++renders_;
  add_copy(background_, nullptr, clip_, 0);
  if (room_below() > 0) clip_.h = out_h_ - clip_.y;  // the layers drawn there are painted too

  elements_.clear();
  auto draw = [&](const DrawCommand& c) {
    const std::string kind = element_kind(assets_, c);
    switch (c.kind) {
      case DrawCommand::Kind::picture: {
        const Atlas::Cell* cell = atlas_->cell(c.picture, c.frame);
        if (!cell || cell->page < 0) break;
        const PictureInfo& pi = assets_.pictures[static_cast<std::size_t>(c.picture)];
        const Placed d = place(c.picture, c.x, c.y);
        const SDL_Rect dst{
            static_cast<int>(std::round(ox_ + (d.x - (pi.w / 2 + cell->margin) * d.k) * scale)),
            static_cast<int>(std::round(oy_ + (d.y - (pi.h / 2 + cell->margin) * d.k) * scale)),
            cell->src.w, cell->src.h};
        add_copy(atlas_->page(cell->page), &cell->src, dst, 0);
        if (!kind.empty())
          note(kind, std::string(pi.name), picture_box(assets_, c.picture, c.x, c.y));
        if (is_centre_picture(c.picture)) note("multiplier", "", multiplier_box(d.x, d.y));
        break;
      }
      case DrawCommand::Kind::rect: {
        const SDL_FRect r{static_cast<float>(ox_ + std::min(c.x, c.x2) * scale),
                          static_cast<float>(oy_ + std::min(c.y, c.y2) * scale),
                          static_cast<float>(std::fabs(c.x2 - c.x) * scale),
                          static_cast<float>(std::fabs(c.y2 - c.y) * scale)};
        add_fill(r, SDL_BLENDMODE_NONE,
                 ((c.colour & 255) << 24) | (((c.colour >> 8) & 255) << 16) |
                     (((c.colour >> 16) & 255) << 8) | 255);
        if (!kind.empty())
          note(
              kind, "",
              {std::min(c.x, c.x2), std::min(c.y, c.y2), std::max(c.x, c.x2), std::max(c.y, c.y2)});
        break;
      }
      case DrawCommand::Kind::text: {
        // The core's own messages (DOOR OPEN ...) in the chosen language; the rules' texts as they
        // are.
        const std::string str = c.has_value ? text_of(c) : tr(c.label);
        const TextImage& t = text_->get(c.font, c.colour, str);
        if (!t.texture) break;
        const SDL_Rect dst{static_cast<int>(std::round(ox_ + c.x * scale)) - t.pad,
                           static_cast<int>(std::round(oy_ + c.y * scale)) - t.pad, t.w, t.h};
        // The ink's box, without the outline's padding and the line's trailing spaces.
        const Box ink{c.x, c.y, c.x + (t.w - 2 * t.pad) / scale, c.y + (t.h - 2 * t.pad) / scale};
        // The statistics column lies over the deck: a backing keeps each line readable there.
        if (kind == "column-text") {
          const Box back{ink.x0 - 2, ink.y0, ink.x1 + 2, ink.y1};
          fill(back, 0x0a0614, 200);
          note("column-backing", str, back);
        }
        add_copy(t.texture, nullptr, dst,
                 std::hash<std::string>{}(str) ^ (std::uint64_t{c.colour} << 32) ^
                     (static_cast<std::uint64_t>(c.font) << 60));
        if (!kind.empty()) note(kind, str, ink);
        break;
      }
    }
  };
  // The face's gold trim (drawn with the cabinet): nothing may lie on it.
  for (const Box& b : {Box{-12, -12, 1036, -8}, Box{-12, 776, 1036, 780}, Box{-12, -12, -8, 780},
                       Box{1032, -12, 1036, 780}})
    note("trim", "", b);
  // The cabinet's panels: the layout check holds the controls and the seats' texts inside them.
  note("frame", "centre", kCentreFrame);
  note("frame", "deck", kControlDeck);
  for (int seat = 0; seat < 3; ++seat)
    note("frame", "seat " + std::to_string(seat + 1), seat_panel(seat));
  for (std::size_t i : drawing_order(commands)) draw(commands[i]);
  if (overlay_) overlay_();
  text_->end_frame();
  // The prompt texts not shown for a while are let go.
  std::erase_if(ui_texts_, [this](auto& entry) {
    if (renders_ - entry.second.used < 60) return false;
    SDL_DestroyTexture(entry.second.texture);
    return true;
  });
}

Box Screen::shown() const {
  return {-ox_ / scale_, -oy_ / scale_, (out_w_ - ox_) / scale_, (out_h_ - oy_) / scale_};
}

double Screen::room_below() const {
  // Below the face's trim; the strip takes 100 units, the pay table 310 under it.
  constexpr double kTop = 800, kNeeded = 420;
  return shown().y1 - kTop >= kNeeded ? kTop : 0;
}

void Screen::fill(const Box& b, unsigned rgb, int alpha) {
  const SDL_FRect r{static_cast<float>(ox_ + b.x0 * scale_),
                    static_cast<float>(oy_ + b.y0 * scale_), static_cast<float>(b.w() * scale_),
                    static_cast<float>(b.h() * scale_)};
  add_fill(r, alpha >= 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND,
           (rgb << 8) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)));
}

Box Screen::ui_text(const std::string& str, double x, double y, double size, unsigned rgb,
                    bool centred) {
  const int px = std::max(6, static_cast<int>(std::lround(size * scale_)));
  // Kept while shown: the help screen's and the banner's texts are the same from frame to frame.
  auto key = std::make_tuple(px, rgb, str);
  auto it = ui_texts_.find(key);
  if (it == ui_texts_.end()) {
    TTF_Font* f = text_->ui_font(px);
    const SDL_Color c{static_cast<Uint8>((rgb >> 16) & 255), static_cast<Uint8>((rgb >> 8) & 255),
                      static_cast<Uint8>(rgb & 255), 255};
    SDL_Surface* surf = TTF_RenderUTF8_Blended(f, str.empty() ? " " : str.c_str(), c);
    if (!surf) return {x, y, x, y};
    UiText u;
    u.texture = SDL_CreateTextureFromSurface(renderer_, surf);
    u.w = surf->w;
    u.h = surf->h;
    SDL_FreeSurface(surf);
    if (u.texture) SDL_SetTextureBlendMode(u.texture, SDL_BLENDMODE_BLEND);
    it = ui_texts_.emplace(std::move(key), u).first;
  }
  UiText& u = it->second;
  u.used = renders_;
  const double w = u.w / scale_, h = u.h / scale_;
  const double x0 = centred ? x - w / 2 : x;
  const SDL_Rect dst{static_cast<int>(std::round(ox_ + x0 * scale_)),
                     static_cast<int>(std::round(oy_ + y * scale_)), u.w, u.h};
  if (u.texture)
    add_copy(u.texture, nullptr, dst,
             std::hash<std::string>{}(str) ^ (std::uint64_t{rgb} << 24) ^
                 (static_cast<std::uint64_t>(px) << 56));
  return {x0, y, x0 + w, y + h};
}

double Screen::ui_text_width(const std::string& str, double size) {
  const int px = std::max(6, static_cast<int>(std::lround(size * scale_)));
  int w = 0, h = 0;
  if (TTF_SizeUTF8(text_->ui_font(px), str.empty() ? " " : str.c_str(), &w, &h) != 0) return 0;
  return w / scale_;
}

void Screen::small_picture(PictureId p, int frame, double x, double y, double size) {
  if (small_scale_ != scale_) {
    for (auto& [key, t] : small_) SDL_DestroyTexture(t);
    small_.clear();
    small_scale_ = scale_;
  }
  const PictureInfo& pi = assets_.pictures[static_cast<std::size_t>(p)];
  const int px = std::max(4, static_cast<int>(std::lround(size * scale_)));
  const int py = std::max(4, static_cast<int>(std::lround(size * pi.h / pi.w * scale_)));
  auto key = std::make_tuple(p, frame, px);
  auto it = small_.find(key);
  if (it == small_.end()) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, py);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, px / pi.w, py / pi.h);
    cairo_translate(cr, pi.w / 2, pi.h / 2);
    art::draw_frame(cr, p, frame);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    SDL_Texture* t = texture_from_cairo(renderer_, cairo_image_surface_get_data(s), px, py,
                                        cairo_image_surface_get_stride(s));
    cairo_surface_destroy(s);
    it = small_.emplace(key, t).first;
  }
  if (!it->second) return;
  const SDL_Rect dst{static_cast<int>(std::round(ox_ + x * scale_ - px / 2.0)),
                     static_cast<int>(std::round(oy_ + y * scale_ - py / 2.0)), px, py};
  add_copy(it->second, nullptr, dst,
           (static_cast<std::uint64_t>(p) << 40) ^ (static_cast<std::uint64_t>(frame) << 20) ^
               static_cast<std::uint64_t>(px));
}

void Screen::toggle_full_screen() {
  set_full_screen(window_, windowed_, window_manager_, want_w_, want_h_);
  windowed_ = !windowed_;
}

bool Screen::screenshot(const std::string& file, std::string& error) {
  if (pending_) paint(incremental_ && canvas_known_);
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
