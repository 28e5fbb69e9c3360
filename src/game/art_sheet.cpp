/*
 * Lays out the picture frames with their names on one large image and writes it as a PNG. One pass
 * computes the positions and from them the image's height; only then can the surface be created
 * and the labels and frames drawn. Success and error text come from the final write.
 */
#include "game/art_sheet.h"

#include <cairo.h>

#include <algorithm>
#include <string>

#include "game/art.h"
#include "state/board_assets.h"

namespace fr::sdl {

bool write_art_sheet(const std::string& file, std::string& error) {
  const Assets& a = game_assets();
  constexpr double kScale = 1.25, kWidth = 1500;
  // First pass lays the sheet out in rows, each picture's name above its frames; the second draws.
  struct Slot {
    PictureId p;
    int frame;
    double x, y;
  };
  std::vector<Slot> slots;
  std::vector<std::pair<std::pair<double, double>, std::string>> labels;
  double x = 10, y = 10, row_h = 0;
  for (std::size_t i = 0; i < a.pictures.size(); ++i) {
    const PictureInfo& pi = a.pictures[i];
    const auto p = static_cast<PictureId>(i);
    const double m = art::margin(p);
    const double cw = (pi.w + 2 * m) * kScale, ch = (pi.h + 2 * m) * kScale;
    // A group that fits in one row moves to a new row whole. A wider one is capped at 1480, so it
    // starts at the left edge and wraps frame by frame in the loop below.
    const double group_w = std::min(kWidth - 20, pi.frames * (cw + 4));
    if (x + group_w > kWidth - 10) {
      x = 10;
      y += row_h + 22;
      row_h = 0;
    }
    labels.push_back({{x, y}, std::string(pi.name)});
    for (int f = 0; f < pi.frames; ++f) {
      if (x + cw > kWidth - 10) {
        x = 10;
        y += row_h + 4;
        row_h = 0;
      }
      // Slots hold the frame's centre, as pictures are drawn around the origin; the 16 leaves room
      // for the name.
      slots.push_back({p, f, x + cw / 2, y + 16 + ch / 2});
      x += cw + 4;
      row_h = std::max(row_h, ch + 16);
    }
    x += 16;
  }
  y += row_h + 10;
  const int w = static_cast<int>(kWidth), h = static_cast<int>(y + 10);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.12, 0.08, 0.18);
  cairo_paint(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  for (const auto& [at, name] : labels) {
    cairo_move_to(cr, at.first, at.second + 12);
    cairo_show_text(cr, name.c_str());
  }
  for (const Slot& sl : slots) {
    cairo_save(cr);
    cairo_translate(cr, sl.x, sl.y);
    cairo_scale(cr, kScale, kScale);
    art::draw_frame(cr, sl.p, sl.frame);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  return art::write_png_and_destroy(s, file, error);
}

}  // namespace fr::sdl
