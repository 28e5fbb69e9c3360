/*
 * Turns draw commands in board units into a list of copies and fills in window pixels, and owns
 * the window, the renderer and the textures these use. render fixes the scale and the origin,
 * starts a new list with the cabinet, adds the commands in drawing order and then lets the
 * callbacks and messages go on top. Listing and painting are separate: pending_ marks a list not
 * yet painted, and canvas_known_ says whether the earlier canvas may serve as the base for an
 * incremental paint. Positions depend on scale_, ox_ and oy_, so the drawing helpers belong after
 * lay_out. Beside the drawing, boxes of elements and texts are noted for the layout check.
 */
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

// The order is fixed by what each step needs: has_window_manager asks about an existing window,
// the renderer is made for that window, and the atlas and the text cache are given the renderer. A
// window or renderer that cannot be made ends in an exception.
Screen::Screen(const ScreenOptions& opt, const Assets& assets)
    : windowed_(opt.windowed), assets_(assets) {
  software_ = opt.software;
  // Incremental painting is tied to the software renderer: the option has no effect without it.
  incremental_ = opt.software && opt.incremental;
  // Made hidden and shown once it is known whether a window manager runs: full screen, or a
  // window placed in the work area with the frame the manager gives it.
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  want_w_ = opt.window_w;
  want_h_ = opt.window_h;
  // A first guess with an assumed frame; place_window settles a windowed start once the window is
  // shown. In full screen it stands only where the desktop's mode cannot be read.
  SDL_Rect at = fitting_window(work_area_of(0), want_w_, want_h_, kAssumedFrame);
  if (opt.windowed) {
    flags |= SDL_WINDOW_RESIZABLE;
  } else {
    flags |= SDL_WINDOW_BORDERLESS;
    if (opt.kiosk) flags |= SDL_WINDOW_KEYBOARD_GRABBED;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) at = {0, 0, mode.w, mode.h};
  }
  window_ = SDL_CreateWindow("fruitring (starting)", at.x, at.y, at.w, at.h, flags);
  if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  window_manager_ = has_window_manager(window_);
  set_minimum_size(window_, window_manager_);
  if (opt.windowed) {
    SDL_ShowWindow(window_);
    place_window(window_, window_manager_, want_w_, want_h_);
    // Starts the period in which keep_on_screen may still refit the window.
    placed_at_ = SDL_GetTicks64();
  } else {
    set_full_screen(window_, true, window_manager_, want_w_, want_h_);
    SDL_ShowWindow(window_);
  }
  if (opt.kiosk) SDL_SetWindowKeyboardGrab(window_, SDL_TRUE);
  if (software_) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  } else {
    Uint32 rflags = SDL_RENDERER_ACCELERATED | (opt.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    renderer_ = SDL_CreateRenderer(window_, -1, rflags);
    // Second try with no demands, so SDL may pick any driver it has; vsync is then not asked for.
    // software_ keeps the option's value whatever driver results.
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

// Textures go before their renderer and the renderer before its window. text_ and atlas_ are reset
// by hand because members are otherwise destroyed after this body, when the renderer is already
// gone.
Screen::~Screen() {
  for (auto& [key, t] : small_) SDL_DestroyTexture(t);
  for (auto& [key, t] : ui_texts_) SDL_DestroyTexture(t.texture);
  text_.reset();
  atlas_.reset();
  if (background_) SDL_DestroyTexture(background_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

// In full screen the desktop's mode is the answer, whatever size the window has at that moment. In
// a window, or if the mode cannot be read, it is the renderer's output, held to at least 1 by 1.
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

// Window units and output pixels differ on high-density displays, so the point is converted to
// pixels first. With a window 1024 wide, an output of 2048, scale 2 and origin 0, wx 512 becomes
// pixel 1024 and board x 512. The output size and origin are those of the last render.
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
    // Moves board point (rx, ry) to the picture's first pixel; rx and ry are negative when the
    // window shows cabinet left of or above the board.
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

void Screen::lay_out(const View& view) {
  // The board and its rim always fit whole, with the view where it is wider; the cabinet fills
  // the rest of the window, so that nothing beside the board is left black.
  const double bx = std::min(view.x, -kRim), by = std::min(view.y, -kRim);
  const double bw = std::max(view.x + view.w, kBoardW + kRim) - bx;
  const double bh = std::max(view.y + view.h, kBoardH + kRim) - by;
  // The smaller ratio makes both directions fit. A region 1048 by 792 in a window 1920 by 1080
  // gives 1.83 and 1.36, so the scale is 1.36 and the spare width is shared left and right.
  const double scale = std::min(out_w_ / bw, out_h_ / bh);
  // An exact comparison is enough: the same window and view give the same number each frame. A
  // real change is costly, since pictures and texts are made at their pixel size and not
  // stretched.
  if (scale != scale_ || atlas_->scale() != scale) {
    scale_ = scale;
    atlas_->build(scale);
    text_->set_scale(scale);
    bg_key_[0] = -1;
    canvas_known_ = false;  // new pictures, perhaps at the addresses of the old ones
  }
  // The origin is rounded to a whole pixel, so the board shifts as one piece.
  ox_ = std::round((out_w_ - bw * scale) / 2 - bx * scale);
  // A tall display (portrait) has the board at the top and the room below it for the history
  // strip and the pay table; any other is centred.
  const bool tall = out_h_ / scale - bh >= kRoomBelowNeeded;
  oy_ = tall ? std::round(-by * scale) : std::round((out_h_ - bh * scale) / 2 - by * scale);
}

void Screen::list_background() {
  const Box r = shown();
  const double key[5] = {r.x0, r.y0, r.w(), r.h(), scale_};
  // The shown region changes with the window's size and with the view, and either one calls for a
  // new cabinet picture.
  if (!std::equal(key, key + 5, bg_key_)) {
    rebuild_background(r.x0, r.y0, r.w(), r.h());
    std::copy(key, key + 5, bg_key_);
    canvas_known_ = false;
  }
  clip_ = {0, 0, out_w_, out_h_};
  if (out_w_ != painted_w_ || out_h_ != painted_h_) canvas_known_ = false;
  painted_w_ = out_w_;
  painted_h_ = out_h_;
  // Clearing the list here makes the cabinet its first entry, beneath all that follows. renders_
  // counts these lists and is the clock by which unused prompt texts age.
  ops_.clear();
  pending_ = true;
  ++renders_;
  add_copy(background_, nullptr, clip_, 0);
}

void Screen::note_cabinet() {
  // The face's gold trim (drawn with the cabinet): nothing may lie on it.
  for (const Box& b : {Box{-12, -12, 1036, -8}, Box{-12, 776, 1036, 780}, Box{-12, -12, -8, 780},
                       Box{1032, -12, 1036, 780}})
    note("trim", "", b);
  // The cabinet's panels: the layout check holds the controls and the seats' texts inside them.
  note("frame", "centre", kCentreFrame);
  note("frame", "deck", kControlDeck);
  for (int seat = 0; seat < 3; ++seat)
    note("frame", "seat " + std::to_string(seat + 1), seat_panel(seat));
  // The texts the cabinet's art writes, at the size they are drawn.
  if (labels_scale_ != scale_) {
    labels_.clear();
    cabinet_labels_ = art::cabinet_labels(scale_);
    labels_scale_ = scale_;
  }
  for (const art::Label& l : cabinet_labels_)
    note_text("art-text", l.text, {l.x0, l.y0, l.x1, l.y1}, l.size * scale_);
}

void Screen::list_picture(const DrawCommand& c, const std::string& kind) {
  const Atlas::Cell* cell = atlas_->cell(c.picture, c.frame);
  // A picture without a place in the atlas is neither drawn nor noted.
  if (!cell || cell->page < 0) return;
  const PictureInfo& pi = assets_.pictures[static_cast<std::size_t>(c.picture)];
  const Placed d = place(c.picture, c.x, c.y);
  // The corner lies half the picture and its glow margin away from the centre. With width 60,
  // margin 4, factor 1, centre 100, scale 2 and origin 10 it is 10 + (100 - 34) * 2 = 142. The
  // size is the atlas cell's own, so the copy is not resampled.
  const SDL_Rect dst{
      static_cast<int>(std::round(ox_ + (d.x - (pi.w / 2 + cell->margin) * d.k) * scale_)),
      static_cast<int>(std::round(oy_ + (d.y - (pi.h / 2 + cell->margin) * d.k) * scale_)),
      cell->src.w, cell->src.h};
  add_copy(atlas_->page(cell->page), &cell->src, dst, 0);
  if (!kind.empty()) note(kind, std::string(pi.name), picture_box(assets_, c.picture, c.x, c.y));
  // The texts in the picture, at the size they are drawn (the controls' labels, the multiplier).
  if (kind.empty() && !is_centre_picture(c.picture) && c.picture != pic::intro_pointer) return;
  auto it = labels_.find({c.picture, c.frame});
  if (it == labels_.end())
    it = labels_
             .emplace(std::pair{c.picture, c.frame},
                      art::picture_labels(c.picture, c.frame, scale_ * d.k))
             .first;
  const char* as = is_centre_picture(c.picture)      ? "multiplier"
                   : c.picture == pic::intro_pointer ? "hint-text"
                                                     : "art-text";
  // Labels are measured from the picture's centre in its own units, hence the factor before the
  // centre is added.
  for (const art::Label& l : it->second)
    note_text(as, l.text, {d.x + l.x0 * d.k, d.y + l.y0 * d.k, d.x + l.x1 * d.k, d.y + l.y1 * d.k},
              l.size * d.k * scale_);
}

void Screen::list_rect(const DrawCommand& c, const std::string& kind) {
  // The two corners may come in either order.
  const SDL_FRect r{static_cast<float>(ox_ + std::min(c.x, c.x2) * scale_),
                    static_cast<float>(oy_ + std::min(c.y, c.y2) * scale_),
                    static_cast<float>(std::fabs(c.x2 - c.x) * scale_),
                    static_cast<float>(std::fabs(c.y2 - c.y) * scale_)};
  // The command's colour has red in its lowest byte, the fill wants it in the highest: 0x0000ff
  // becomes 0xff0000ff, opaque red.
  add_fill(r, SDL_BLENDMODE_NONE,
           ((c.colour & 255) << 24) | (((c.colour >> 8) & 255) << 16) |
               (((c.colour >> 16) & 255) << 8) | 255);
  if (!kind.empty())
    note(kind, "",
         {std::min(c.x, c.x2), std::min(c.y, c.y2), std::max(c.x, c.x2), std::max(c.y, c.y2)});
}

void Screen::list_text(const DrawCommand& c, const std::string& kind) {
  // The core's own messages (DOOR OPEN ...) in the chosen language; the rules' texts as they are.
  const std::string str = c.has_value ? text_of(c) : tr(c.label);
  const TextImage& t = text_->get(c.font, c.colour, str, kind == "column-text");
  if (!t.texture) return;
  // The image has padding for the outline on each side; taking it off puts the ink, not the
  // padding, at the command's point.
  const SDL_Rect dst{static_cast<int>(std::round(ox_ + c.x * scale_)) - t.pad,
                     static_cast<int>(std::round(oy_ + c.y * scale_)) - t.pad, t.w, t.h};
  // The ink's box, without the outline's padding and the line's trailing spaces.
  const Box ink{c.x, c.y, c.x + (t.w - 2 * t.pad) / scale_, c.y + (t.h - 2 * t.pad) / scale_};
  // The statistics column lies over the deck: a backing keeps each line readable there.
  if (kind == "column-text") {
    // Listed before the text's copy so that it lies beneath it, 2 units wider at each end.
    const Box back{ink.x0 - 2, ink.y0, ink.x1 + 2, ink.y1};
    fill(back, 0x0a0614, 200);
    note("column-backing", str, back);
  }
  // Text, colour and font go into the number passed along, which tells two texts apart where the
  // texture's address might not.
  add_copy(t.texture, nullptr, dst,
           std::hash<std::string>{}(str) ^ (std::uint64_t{c.colour} << 32) ^
               (static_cast<std::uint64_t>(c.font) << 60));
  if (!kind.empty()) note_text(kind, str, ink, t.px);
}

void Screen::render(const std::vector<DrawCommand>& commands, const View& view) {
  SDL_GetRendererOutputSize(renderer_, &out_w_, &out_h_);
  // With nothing to show, the function leaves before it touches the list or the noted elements:
  // those of the last render remain.
  if (out_w_ <= 0 || out_h_ <= 0 || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED)) return;
  lay_out(view);
  list_background();
  elements_.clear();
  note_cabinet();
  std::vector<Message> messages;
  centre_busy_ = false;
  for (std::size_t i : drawing_order(commands)) {
    const DrawCommand& c = commands[i];
    // The machine's messages go to the message box, their heading and what follows it together.
    const DrawCommand* previous = i > 0 ? &commands[i - 1] : nullptr;
    if (std::string m = machine_message(c, previous); !m.empty()) {
      // The text right after this heading joins the message already collected. Without one it
      // falls through and becomes a message of its own.
      const bool detail = previous && previous->kind == DrawCommand::Kind::text &&
                          previous->label == "PROGRAM CHECK FAILED";
      const std::size_t br = m.find('\n');
      // In the chosen language; a file's name (the program check's detail) stays as it is.
      if (detail && !messages.empty())
        messages.back().detail = m;
      else if (br != std::string::npos)
        messages.push_back({tr(m.substr(0, br)), tr(m.substr(br + 1))});
      else
        messages.push_back({tr(m), ""});
      continue;
    }
    if (c.kind == DrawCommand::Kind::picture && is_centre_picture(c.picture)) centre_busy_ = true;
    const std::string kind = element_kind(assets_, c);
    switch (c.kind) {
      case DrawCommand::Kind::picture:
        list_picture(c, kind);
        break;
      case DrawCommand::Kind::rect:
        list_rect(c, kind);
        break;
      case DrawCommand::Kind::text:
        list_text(c, kind);
        break;
    }
  }
  // Notices come after the machine's messages. centre_busy_ is complete before the overlay runs,
  // so the callback can rely on it.
  messages.insert(messages.end(), notices_.begin(), notices_.end());
  centre_busy_ = centre_busy_ || !messages.empty();
  // The calls set the layers: the overlay covers the board, messages cover the overlay and top_
  // covers both.
  if (overlay_) overlay_();
  if (!messages.empty()) draw_messages(messages);
  if (top_) top_();
  text_->end_frame();
  // The prompt texts not shown for a while are let go.
  std::erase_if(ui_texts_, [this](auto& entry) {
    // A text used in this list has an age of 0, so no texture the waiting list still needs is
    // destroyed here.
    if (renders_ - entry.second.used < 60) return false;
    SDL_DestroyTexture(entry.second.texture);
    return true;
  });
}

// The window's corners taken back to board units. With origin 262, scale 1.364 and width 1920 the
// window shows x from about -192 to 1216.
Box Screen::shown() const {
  return {-ox_ / scale_, -oy_ / scale_, (out_w_ - ox_) / scale_, (out_h_ - oy_) / scale_};
}

// Gives 800 when the window reaches down to board y 1220 or further, otherwise 0, which means
// there is no such room.
double Screen::room_below() const {
  return shown().y1 - kRoomBelowTop >= kRoomBelowNeeded ? kRoomBelowTop : 0;
}

// Here red is the highest byte of rgb, unlike in a draw command: 0x0a0614 with alpha 200 is packed
// as 0x0a0614c8. A full alpha skips blending.
void Screen::fill(const Box& b, unsigned rgb, int alpha) {
  const SDL_FRect r{static_cast<float>(ox_ + b.x0 * scale_),
                    static_cast<float>(oy_ + b.y0 * scale_), static_cast<float>(b.w() * scale_),
                    static_cast<float>(b.h() * scale_)};
  add_fill(r, alpha >= 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND,
           (rgb << 8) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)));
}

// Draws a line of text sized in board units and returns the box it really takes. In a small window
// the lowest pixel size makes text larger than asked, so callers should place by this box and not
// by size.
Box Screen::ui_text(const std::string& str, double x, double y, double size, unsigned rgb,
                    bool centred) {
  const int px =
      std::max(static_cast<int>(art::kMinTextPx), static_cast<int>(std::lround(size * scale_)));
  // Kept while shown: the help screen's and the banner's texts are the same from frame to frame.
  auto key = std::make_tuple(px, rgb, str);
  auto it = ui_texts_.find(key);
  if (it == ui_texts_.end()) {
    TTF_Font* f = text_->ui_font(px);
    const SDL_Color c{static_cast<Uint8>((rgb >> 16) & 255), static_cast<Uint8>((rgb >> 8) & 255),
                      static_cast<Uint8>(rgb & 255), 255};
    // SDL_ttf refuses a text of no width, so an empty string is drawn as a space and still yields
    // a line's height.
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
  // Stamping the entry with the current render keeps it from being dropped at the end of render.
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

double Screen::ui_px(double size) const {
  return std::max(art::kMinTextPx, static_cast<double>(std::lround(size * scale_)));
}

double Screen::ui_text_width(const std::string& str, double size) {
  // The same rounding and lower limit as in ui_text: the two must change together, or measured and
  // drawn widths part.
  const int px =
      std::max(static_cast<int>(art::kMinTextPx), static_cast<int>(std::lround(size * scale_)));
  int w = 0, h = 0;
  if (TTF_SizeUTF8(text_->ui_font(px), str.empty() ? " " : str.c_str(), &w, &h) != 0) return 0;
  return w / scale_;
}

void Screen::small_picture(PictureId p, int frame, double x, double y, double size) {
  // Cached pictures have fixed pixel sizes, so a new scale makes them all useless.
  if (small_scale_ != scale_) {
    for (auto& [key, t] : small_) SDL_DestroyTexture(t);
    small_.clear();
    small_scale_ = scale_;
  }
  const PictureInfo& pi = assets_.pictures[static_cast<std::size_t>(p)];
  const int px = std::max(4, static_cast<int>(std::lround(size * scale_)));
  // size is the width and the height follows the picture's proportions: 80 by 60 at size 40 and
  // scale 2 becomes 80 by 60 pixels. Neither side goes below 4 pixels.
  const int py = std::max(4, static_cast<int>(std::lround(size * pi.h / pi.w * scale_)));
  auto key = std::make_tuple(p, frame, px);
  auto it = small_.find(key);
  if (it == small_.end()) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, py);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, px / pi.w, py / pi.h);
    // Puts the drawing's origin at the picture's centre.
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
  // The old state is the new request: a windowed game asks for full screen, and the reverse.
  // windowed_ must therefore be flipped afterwards.
  set_full_screen(window_, windowed_, window_manager_, want_w_, want_h_);
  windowed_ = !windowed_;
  placed_at_ = SDL_GetTicks64();
}

void Screen::keep_on_screen() {
  // No refit follows when hold_minimum_size reports true, without a window manager or in full
  // screen.
  if (sdl::hold_minimum_size(window_, window_manager_) || !window_manager_ || !windowed_) return;
  // Only while the manager settles the game's own placement: a player's later move is theirs.
  constexpr std::uint64_t kSettling = 3000;
  if (SDL_GetTicks64() - placed_at_ <= kSettling) refit_window(window_, want_w_, want_h_);
}

bool Screen::screenshot(const std::string& file, std::string& error) {
  // A waiting list is painted first, or the picture would miss what render last listed.
  if (pending_) paint(incremental_ && canvas_known_);
  const int w = out_w_, h = out_h_;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  // Cairo requires a flush before its pixels are written from outside and mark_dirty afterwards.
  // Its RGB24 format uses 32 bits a pixel with the top byte unused, so SDL's ARGB8888 fits it.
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
