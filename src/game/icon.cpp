#include "game/icon.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "game/art.h"
#include "state/board_assets.h"

namespace fr::sdl {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The icon is laid out in a box of this many units whatever its pixel size.
constexpr double kBox = 256;
constexpr double kRing = 90;
// Below this many pixels a lamp picture is a smudge: the small icons get plain dots.
constexpr int kDetailed = 48;

void body(cairo_t* cr, bool small) {
  // Small icons use the whole square: every pixel of a 16 pixel icon counts.
  const double in = small ? 2 : 10, r = small ? 40 : 46;
  art::rounded_rect(cr, in, in, kBox - 2 * in, kBox - 2 * in, r);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, kBox);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.27, 0.13, 0.42);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.07, 0.04, 0.12);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, 0, kBox, kBox);
  cairo_pattern_add_color_stop_rgb(rim, 0, 1.0, 0.93, 0.6);
  cairo_pattern_add_color_stop_rgb(rim, 0.5, 0.85, 0.6, 0.1);
  cairo_pattern_add_color_stop_rgb(rim, 1, 0.45, 0.28, 0.0);
  cairo_set_source(cr, rim);
  cairo_set_line_width(cr, small ? 14 : 8);
  cairo_stroke(cr);
  cairo_pattern_destroy(rim);
}

// The lamp squares' group colours, as the ring shows them.
constexpr double kLampColour[8][3] = {{1.0, 0.19, 0.19},  {1.0, 0.58, 0.06}, {1.0, 0.88, 0.19},
                                      {0.25, 0.94, 0.31}, {0.13, 0.88, 1.0}, {0.23, 0.47, 1.0},
                                      {0.69, 0.31, 1.0},  {1.0, 0.25, 0.82}};

void lamps(cairo_t* cr, bool small) {
  const int n = small ? 8 : 12;
  for (int i = 0; i < n; ++i) {
    const double a = -kPi / 2 + i * 2 * kPi / n;
    const double x = kBox / 2 + std::cos(a) * kRing, y = kBox / 2 + std::sin(a) * kRing;
    // The colours go once round the ring; the first lamp is the running light, flashing where the
    // others only glow.
    const int group = i * 8 / n;
    if (small) {
      const double* c = kLampColour[group];
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, i == 0 ? 30 : 24, 0, 2 * kPi);
      cairo_set_source_rgb(cr, c[0], c[1], c[2]);
      cairo_fill(cr);
    } else {
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_scale(cr, 0.62, 0.62);
      art::draw_frame(cr, pic::lamp, i == 0 ? 9 : group + 1);
      cairo_restore(cr);
    }
  }
}

void centre(cairo_t* cr, bool small) {
  if (small) {
    // An apple reduced to what a few pixels can carry: a red ball and a green leaf.
    cairo_pattern_t* p = cairo_pattern_create_radial(114, 112, 4, 128, 132, 52);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.55, 0.55);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.7, 0.02, 0.08);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 128, 134, 46, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_move_to(cr, 130, 90);
    cairo_curve_to(cr, 140, 66, 166, 64, 172, 72);
    cairo_curve_to(cr, 162, 92, 142, 96, 130, 90);
    cairo_set_source_rgb(cr, 0.26, 0.7, 0.28);
    cairo_fill(cr);
    return;
  }
  cairo_save(cr);
  cairo_translate(cr, kBox / 2, kBox / 2);
  cairo_scale(cr, 2.1, 2.1);
  art::draw_frame(cr, pic::apple1, 1);
  cairo_restore(cr);
}

}  // namespace

cairo_surface_t* draw_icon(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, size / kBox, size / kBox);
  const bool small = size < kDetailed;
  body(cr, small);
  lamps(cr, small);
  centre(cr, small);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

bool write_icons(const std::string& dir, std::string& error) {
  namespace fs = std::filesystem;
  for (int size : kIconSizes) {
    const std::string n = std::to_string(size);
    const fs::path folder = fs::path(dir) / (n + "x" + n) / "apps";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      error = "cannot make " + folder.string() + ": " + ec.message();
      return false;
    }
    if (!art::write_png_and_destroy(draw_icon(size), (folder / "fruitring.png").string(), error))
      return false;
  }
  return true;
}

}  // namespace fr::sdl
