#include "game/art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "game/placement.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr::art {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct C {
  double r, g, b;
};

constexpr C hex(unsigned v) {
  return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}
C mix(C a, C b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
C lighter(C c, double t) { return mix(c, {1, 1, 1}, t); }
C darker(C c, double t) { return mix(c, {0, 0, 0}, t); }

void set(cairo_t* cr, C c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }
void stop(cairo_pattern_t* p, double at, C c, double a = 1) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, a);
}

void rrect(cairo_t* cr, double x, double y, double w, double h, double r) {
  rounded_rect(cr, x, y, w, h, r);
}

void circle(cairo_t* cr, double x, double y, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// A lit-from-the-top-left gradient over the current path's area around (cx, cy).
void fill_shaded(cairo_t* cr, double cx, double cy, double r, C base, bool preserve = false) {
  cairo_pattern_t* p =
      cairo_pattern_create_radial(cx - r * 0.35, cy - r * 0.4, r * 0.05, cx, cy, r * 1.05);
  stop(p, 0, lighter(base, 0.55));
  stop(p, 0.45, base);
  stop(p, 1, darker(base, 0.45));
  cairo_set_source(cr, p);
  if (preserve)
    cairo_fill_preserve(cr);
  else
    cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void sphere(cairo_t* cr, double x, double y, double r, C base) {
  circle(cr, x, y, r);
  fill_shaded(cr, x, y, r, base);
}

void highlight(cairo_t* cr, double x, double y, double rx, double ry, double a = 0.55) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, rx, ry);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, a);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
  cairo_set_source(cr, p);
  circle(cr, 0, 0, 1);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
}

void glow(cairo_t* cr, double x, double y, double r0, double r1, C c, double a) {
  cairo_pattern_t* p = cairo_pattern_create_radial(x, y, r0, x, y, r1);
  stop(p, 0, c, a);
  stop(p, 1, c, 0);
  cairo_set_source(cr, p);
  circle(cr, x, y, r1);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void outline(cairo_t* cr, double w, C c, double a = 1) {
  set(cr, c, a);
  cairo_set_line_width(cr, w);
  cairo_stroke(cr);
}

void text(cairo_t* cr, std::string_view s, double size, double cx, double cy, C fill, C edge,
          double edge_w, bool bold = true) {
  const std::string str(s);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, str.c_str(), &e);
  cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
  cairo_text_path(cr, str.c_str());
  if (edge_w > 0) {
    set(cr, edge);
    cairo_set_line_width(cr, edge_w);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
  }
  set(cr, fill);
  cairo_fill(cr);
}

void leaf(cairo_t* cr, double x, double y, double len, double angle, C c = hex(0x43a047)) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  cairo_move_to(cr, 0, 0);
  cairo_curve_to(cr, len * 0.3, -len * 0.45, len * 0.8, -len * 0.35, len, 0);
  cairo_curve_to(cr, len * 0.8, len * 0.35, len * 0.3, len * 0.45, 0, 0);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, -len * 0.4, 0, len * 0.4);
  stop(p, 0, lighter(c, 0.3));
  stop(p, 1, darker(c, 0.3));
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, len * 0.06, darker(c, 0.5));
  cairo_move_to(cr, len * 0.1, 0);
  cairo_line_to(cr, len * 0.85, 0);
  outline(cr, len * 0.04, darker(c, 0.45), 0.8);
  cairo_restore(cr);
}

void stem(cairo_t* cr, double x0, double y0, double x1, double y1, double w) {
  cairo_move_to(cr, x0, y0);
  cairo_curve_to(cr, x0, (y0 + y1) / 2, (x0 + x1) / 2, y1, x1, y1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  outline(cr, w, hex(0x6d4c41));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// ---- Fruits, each fitting a circle of radius r around the origin ----

void pomelo(cairo_t* cr, double r) {
  const C skin = hex(0xc5d94a);
  circle(cr, 0, r * 0.12, r * 0.8);
  circle(cr, 0, -r * 0.42, r * 0.42);
  fill_shaded(cr, 0, 0, r * 0.95, skin, true);
  outline(cr, r * 0.05, darker(skin, 0.55));
  // oil glands
  for (int i = 0; i < 26; ++i) {
    const double a = i * 2.39996, d = r * 0.62 * std::sqrt((i + 0.5) / 26.0);
    circle(cr, std::cos(a) * d, r * 0.1 + std::sin(a) * d * 0.9, r * 0.025);
  }
  set(cr, darker(skin, 0.2), 0.7);
  cairo_fill(cr);
  highlight(cr, -r * 0.3, -r * 0.15, r * 0.25, r * 0.35);
  stem(cr, 0, -r * 0.8, r * 0.08, -r * 0.98, r * 0.1);
  leaf(cr, r * 0.05, -r * 0.88, r * 0.5, -0.5);
}

void rambutan(cairo_t* cr, double r) {
  const C red = hex(0xd81b3c);
  const double body = r * 0.6;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 30; ++i) {
    const double a = i * 2 * kPi / 30;
    const double c = std::cos(a), s = std::sin(a);
    const double x0 = c * body * 0.9, y0 = s * body * 0.9;
    const double x1 = c * r * 0.97, y1 = s * r * 0.97;
    cairo_move_to(cr, x0, y0);
    cairo_curve_to(cr, c * r * 0.8 - s * r * 0.12, s * r * 0.8 + c * r * 0.12, x1 - s * r * 0.1,
                   y1 + c * r * 0.1, x1, y1);
    outline(cr, r * 0.07, darker(red, 0.1));
    circle(cr, x1, y1, r * 0.035);
    set(cr, hex(0x9ccc65));
    cairo_fill(cr);
  }
  sphere(cr, 0, 0, body, red);
  circle(cr, 0, 0, body);
  outline(cr, r * 0.04, darker(red, 0.6));
  for (int i = 0; i < 16; ++i) {
    const double a = i * 2.39996, d = body * 0.8 * std::sqrt((i + 0.5) / 16.0);
    const double x = std::cos(a) * d, y = std::sin(a) * d;
    cairo_move_to(cr, x - r * 0.06, y);
    cairo_curve_to(cr, x - r * 0.02, y - r * 0.07, x + r * 0.03, y - r * 0.05, x + r * 0.06, y);
    outline(cr, r * 0.035, darker(red, 0.45), 0.8);
  }
  highlight(cr, -body * 0.35, -body * 0.4, body * 0.3, body * 0.22, 0.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void banana_one(cairo_t* cr, double r) {
  const C y = hex(0xffd93b);
  cairo_move_to(cr, -r * 0.85, -r * 0.3);
  cairo_curve_to(cr, -r * 0.6, r * 0.75, r * 0.55, r * 0.75, r * 0.85, -r * 0.45);
  cairo_curve_to(cr, r * 0.45, r * 0.28, -r * 0.45, r * 0.3, -r * 0.85, -r * 0.3);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, r * 0.6);
  stop(p, 0, lighter(y, 0.35));
  stop(p, 0.6, y);
  stop(p, 1, hex(0xe0a800));
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, r * 0.05, hex(0x9a6b00));
  circle(cr, -r * 0.85, -r * 0.3, r * 0.06);
  set(cr, hex(0x4e342e));
  cairo_fill(cr);
  cairo_move_to(cr, r * 0.8, -r * 0.42);
  cairo_line_to(cr, r * 0.95, -r * 0.68);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  outline(cr, r * 0.12, hex(0x7b8d2a));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void banana(cairo_t* cr, double r) {
  const double rot[3] = {-0.35, 0.0, 0.3};
  const double dy[3] = {-r * 0.25, 0, r * 0.2};
  for (int i = 0; i < 3; ++i) {
    cairo_save(cr);
    cairo_translate(cr, 0, dy[i]);
    cairo_rotate(cr, rot[i]);
    banana_one(cr, r * 0.95);
    cairo_restore(cr);
  }
}

void watermelon(cairo_t* cr, double r) {
  cairo_save(cr);
  cairo_rotate(cr, -0.25);
  const double cy = -r * 0.28;
  auto half = [&](double rad) {
    cairo_move_to(cr, -rad, cy);
    cairo_arc(cr, 0, cy, rad, 0, kPi);  // lower half, drawn from the right
    cairo_close_path(cr);
  };
  cairo_new_path(cr);
  cairo_arc(cr, 0, cy, r * 0.98, 0, kPi);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, cy, 0, cy + r);
  stop(p, 0, hex(0x43a047));
  stop(p, 1, hex(0x1b5e20));
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, r * 0.05, hex(0x0d3b12));
  cairo_new_path(cr);
  half(r * 0.86);
  set(cr, hex(0xeaf5c8));
  cairo_fill(cr);
  cairo_new_path(cr);
  cairo_arc(cr, 0, cy, r * 0.8, 0, kPi);
  cairo_close_path(cr);
  p = cairo_pattern_create_radial(0, cy, 0, 0, cy, r * 0.8);
  stop(p, 0, hex(0xff5a6e));
  stop(p, 1, hex(0xe0203a));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  const double seeds[][2] = {{-0.45, 0.15}, {-0.15, 0.28}, {0.15, 0.28}, {0.45, 0.15},
                             {-0.3, 0.45},  {0.0, 0.5},    {0.3, 0.45}};
  for (const auto& s : seeds) {
    cairo_save(cr);
    cairo_translate(cr, s[0] * r, cy + s[1] * r);
    cairo_rotate(cr, s[0] * 1.2);
    cairo_scale(cr, r * 0.045, r * 0.075);
    circle(cr, 0, 0, 1);
    cairo_restore(cr);
    set(cr, hex(0x1a1a1a));
    cairo_fill(cr);
  }
  cairo_move_to(cr, -r * 0.8, cy);
  cairo_line_to(cr, r * 0.8, cy);
  outline(cr, r * 0.04, {1, 1, 1}, 0.5);
  cairo_restore(cr);
}

void star_path(cairo_t* cr, double ro, double ri, double rot) {
  for (int i = 0; i < 10; ++i) {
    const double a = rot - kPi / 2 + i * kPi / 5;
    const double d = i % 2 ? ri : ro;
    if (i == 0)
      cairo_move_to(cr, std::cos(a) * d, std::sin(a) * d);
    else
      cairo_line_to(cr, std::cos(a) * d, std::sin(a) * d);
  }
  cairo_close_path(cr);
}

void star_fruit(cairo_t* cr, double r) {
  const C y = hex(0xf7d43a);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  star_path(cr, r * 0.82, r * 0.45, 0.1);
  cairo_set_line_width(cr, r * 0.22);
  set(cr, hex(0x9fb52a));
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, r * 0.12);
  set(cr, y);
  cairo_stroke_preserve(cr);
  fill_shaded(cr, 0, 0, r * 0.8, y);
  star_path(cr, r * 0.5, r * 0.26, 0.1);
  set(cr, hex(0xfff6b0));
  cairo_fill(cr);
  for (int i = 0; i < 5; ++i) {
    const double a = 0.1 - kPi / 2 + i * 2 * kPi / 5;
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, std::cos(a) * r * 0.7, std::sin(a) * r * 0.7);
    outline(cr, r * 0.035, hex(0xd8b020), 0.8);
    cairo_save(cr);
    cairo_translate(cr, std::cos(a + kPi / 5) * r * 0.15, std::sin(a + kPi / 5) * r * 0.15);
    cairo_rotate(cr, a + kPi / 5);
    cairo_scale(cr, r * 0.07, r * 0.035);
    circle(cr, 0, 0, 1);
    cairo_restore(cr);
    set(cr, hex(0x8d6e2a));
    cairo_fill(cr);
  }
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

void custard_apple(cairo_t* cr, double r) {
  const C g = hex(0x8fbf45);
  cairo_save(cr);
  cairo_move_to(cr, 0, -r * 0.7);
  cairo_curve_to(cr, r * 0.6, -r * 0.95, r * 1.0, -r * 0.2, r * 0.7, r * 0.4);
  cairo_curve_to(cr, r * 0.45, r * 0.85, -r * 0.45, r * 0.85, -r * 0.7, r * 0.4);
  cairo_curve_to(cr, -r * 1.0, -r * 0.2, -r * 0.6, -r * 0.95, 0, -r * 0.7);
  cairo_close_path(cr);
  cairo_path_t* body = cairo_copy_path(cr);
  fill_shaded(cr, 0, 0, r * 0.9, g);
  cairo_append_path(cr, body);
  cairo_clip(cr);
  // overlapping scales in staggered rows
  for (int row = 0; row < 6; ++row) {
    const double yy = -r * 0.7 + row * r * 0.27;
    for (int col = -3; col <= 3; ++col) {
      const double xx = col * r * 0.27 + (row % 2) * r * 0.135;
      cairo_move_to(cr, xx - r * 0.13, yy + r * 0.06);
      cairo_curve_to(cr, xx - r * 0.12, yy + r * 0.2, xx + r * 0.12, yy + r * 0.2, xx + r * 0.13,
                     yy + r * 0.06);
      outline(cr, r * 0.035, hex(0x3d6b1d), 0.85);
      highlight(cr, xx - r * 0.03, yy + r * 0.07, r * 0.06, r * 0.04, 0.35);
    }
  }
  cairo_reset_clip(cr);
  cairo_append_path(cr, body);
  outline(cr, r * 0.05, hex(0x2e5214));
  cairo_path_destroy(body);
  highlight(cr, -r * 0.3, -r * 0.3, r * 0.22, r * 0.18, 0.5);
  stem(cr, 0, -r * 0.68, -r * 0.05, -r * 0.9, r * 0.1);
  cairo_restore(cr);
}

void jackfruit(cairo_t* cr, double r) {
  const C g = hex(0xb8b03a);
  cairo_save(cr);
  cairo_rotate(cr, 0.35);
  cairo_save(cr);
  cairo_scale(cr, r * 0.62, r * 0.88);
  circle(cr, 0, 0, 1);
  cairo_restore(cr);
  cairo_path_t* body = cairo_copy_path(cr);
  fill_shaded(cr, 0, 0, r * 0.85, g);
  cairo_append_path(cr, body);
  cairo_clip(cr);
  for (int row = -6; row <= 6; ++row)
    for (int col = -4; col <= 4; ++col) {
      const double x = col * r * 0.16 + (row % 2 ? r * 0.08 : 0), y = row * r * 0.14;
      cairo_move_to(cr, x - r * 0.04, y + r * 0.03);
      cairo_line_to(cr, x, y - r * 0.04);
      cairo_line_to(cr, x + r * 0.04, y + r * 0.03);
      outline(cr, r * 0.025, hex(0x5f5a12), 0.8);
    }
  cairo_reset_clip(cr);
  cairo_append_path(cr, body);
  outline(cr, r * 0.05, hex(0x4a460c));
  cairo_path_destroy(body);
  highlight(cr, -r * 0.2, -r * 0.35, r * 0.18, r * 0.3, 0.5);
  stem(cr, 0, -r * 0.86, r * 0.1, -r * 1.0, r * 0.12);
  cairo_restore(cr);
}

void grape(cairo_t* cr, double r) {
  const C p = hex(0x8e3bc9);
  stem(cr, 0, -r * 0.55, r * 0.1, -r * 0.95, r * 0.09);
  leaf(cr, r * 0.05, -r * 0.78, r * 0.55, -0.3, hex(0x66bb3a));
  const int rows[] = {4, 3, 3, 2, 1};
  const double br = r * 0.2;
  for (int i = 0; i < 5; ++i) {
    const int n = rows[i];
    for (int k = 0; k < n; ++k) {
      const double x = (k - (n - 1) / 2.0) * br * 1.8;
      const double y = -r * 0.48 + i * br * 1.6;
      sphere(cr, x, y, br, p);
      circle(cr, x, y, br);
      outline(cr, r * 0.03, hex(0x3a0f5c));
      highlight(cr, x - br * 0.35, y - br * 0.4, br * 0.3, br * 0.22, 0.75);
    }
  }
}

void apple(cairo_t* cr, double r) {
  const C red = hex(0xe8292e);
  cairo_move_to(cr, 0, -r * 0.52);
  cairo_curve_to(cr, r * 0.35, -r * 0.85, r * 0.95, -r * 0.7, r * 0.88, -r * 0.05);
  cairo_curve_to(cr, r * 0.82, r * 0.55, r * 0.45, r * 0.9, r * 0.18, r * 0.82);
  cairo_curve_to(cr, r * 0.08, r * 0.78, -r * 0.08, r * 0.78, -r * 0.18, r * 0.82);
  cairo_curve_to(cr, -r * 0.45, r * 0.9, -r * 0.82, r * 0.55, -r * 0.88, -r * 0.05);
  cairo_curve_to(cr, -r * 0.95, -r * 0.7, -r * 0.35, -r * 0.85, 0, -r * 0.52);
  cairo_close_path(cr);
  fill_shaded(cr, 0, r * 0.05, r * 0.9, red, true);
  outline(cr, r * 0.05, hex(0x6a0a0e));
  highlight(cr, -r * 0.42, -r * 0.22, r * 0.16, r * 0.28, 0.7);
  stem(cr, 0, -r * 0.5, r * 0.12, -r * 0.92, r * 0.1);
  leaf(cr, r * 0.08, -r * 0.72, r * 0.5, -0.55);
}

void mango(cairo_t* cr, double r) {
  cairo_save(cr);
  cairo_rotate(cr, -0.5);
  cairo_move_to(cr, 0, -r * 0.82);
  cairo_curve_to(cr, r * 0.75, -r * 0.8, r * 0.75, r * 0.55, r * 0.1, r * 0.82);
  cairo_curve_to(cr, -r * 0.5, r * 1.0, -r * 0.8, r * 0.3, -r * 0.55, -r * 0.25);
  cairo_curve_to(cr, -r * 0.4, -r * 0.6, -r * 0.25, -r * 0.82, 0, -r * 0.82);
  cairo_close_path(cr);
  cairo_path_t* body = cairo_copy_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(-r * 0.7, 0, r * 0.7, 0);
  stop(p, 0, hex(0xffe14a));
  stop(p, 0.55, hex(0xffa51f));
  stop(p, 1, hex(0xe8442a));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_append_path(cr, body);
  cairo_pattern_t* s = cairo_pattern_create_radial(-r * 0.2, -r * 0.3, 0, 0, 0, r * 0.95);
  cairo_pattern_add_color_stop_rgba(s, 0, 1, 1, 1, 0.25);
  cairo_pattern_add_color_stop_rgba(s, 0.6, 1, 1, 1, 0);
  cairo_pattern_add_color_stop_rgba(s, 1, 0, 0, 0, 0.35);
  cairo_set_source(cr, s);
  cairo_fill(cr);
  cairo_pattern_destroy(s);
  cairo_append_path(cr, body);
  outline(cr, r * 0.05, hex(0x8a3a0a));
  cairo_path_destroy(body);
  highlight(cr, -r * 0.22, -r * 0.35, r * 0.14, r * 0.26, 0.6);
  stem(cr, 0, -r * 0.8, r * 0.05, -r * 0.98, r * 0.1);
  leaf(cr, r * 0.04, -r * 0.9, r * 0.5, 0.2);
  cairo_restore(cr);
}

void cup(cairo_t* cr, double r) {
  cairo_pattern_t* gold = cairo_pattern_create_linear(-r, 0, r, 0);
  stop(gold, 0, hex(0xb8860b));
  stop(gold, 0.3, hex(0xfff59d));
  stop(gold, 0.55, hex(0xfbc02d));
  stop(gold, 1, hex(0x8d6508));
  const C edge = hex(0x5d4000);
  // handles
  for (int side = -1; side <= 1; side += 2) {
    cairo_new_path(cr);
    cairo_arc(cr, side * r * 0.6, -r * 0.35, r * 0.28, side > 0 ? -kPi / 2 : kPi / 2,
              side > 0 ? kPi / 2 : 3 * kPi / 2);
    cairo_set_line_width(cr, r * 0.17);
    set(cr, edge);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, r * 0.09);
    cairo_set_source(cr, gold);
    cairo_stroke(cr);
  }
  // bowl
  cairo_move_to(cr, -r * 0.7, -r * 0.75);
  cairo_line_to(cr, r * 0.7, -r * 0.75);
  cairo_curve_to(cr, r * 0.7, -r * 0.05, r * 0.35, r * 0.2, r * 0.12, r * 0.25);
  cairo_line_to(cr, r * 0.12, r * 0.5);
  cairo_curve_to(cr, r * 0.3, r * 0.55, r * 0.5, r * 0.62, r * 0.5, r * 0.72);
  cairo_line_to(cr, r * 0.55, r * 0.9);
  cairo_line_to(cr, -r * 0.55, r * 0.9);
  cairo_line_to(cr, -r * 0.5, r * 0.72);
  cairo_curve_to(cr, -r * 0.5, r * 0.62, -r * 0.3, r * 0.55, -r * 0.12, r * 0.5);
  cairo_line_to(cr, -r * 0.12, r * 0.25);
  cairo_curve_to(cr, -r * 0.35, r * 0.2, -r * 0.7, -r * 0.05, -r * 0.7, -r * 0.75);
  cairo_close_path(cr);
  cairo_set_source(cr, gold);
  cairo_fill_preserve(cr);
  outline(cr, r * 0.05, edge);
  cairo_save(cr);
  cairo_scale(cr, 1, 0.22);
  circle(cr, 0, -r * 0.75 / 0.22, r * 0.7);
  cairo_restore(cr);
  set(cr, hex(0x7a5200));
  cairo_fill_preserve(cr);
  outline(cr, r * 0.04, edge);
  cairo_save(cr);
  cairo_translate(cr, 0, -r * 0.32);
  star_path(cr, r * 0.25, r * 0.1, 0);
  cairo_restore(cr);
  set(cr, hex(0xd32f2f));
  cairo_fill(cr);
  highlight(cr, -r * 0.35, -r * 0.4, r * 0.09, r * 0.25, 0.7);
  cairo_pattern_destroy(gold);
}

using FruitFn = void (*)(cairo_t*, double);

struct FruitKind {
  std::string_view name;
  FruitFn draw;
};
constexpr std::array<FruitKind, 11> kFruits{{{"buoi", pomelo},
                                             {"chomchom", rambutan},
                                             {"chuoi", banana},
                                             {"duahau", watermelon},
                                             {"khe", star_fruit},
                                             {"mancau", custard_apple},
                                             {"mit", jackfruit},
                                             {"nho", grape},
                                             {"tao", apple},
                                             {"xoai", mango},
                                             {"cup", cup}}};

FruitFn fruit_of(std::string_view button) {
  for (const FruitKind& f : kFruits)
    if (button.substr(0, button.size() - 1) == f.name) return f.draw;
  return cup;
}

// The eight lamp colours, one per lamp picture group.
constexpr std::array<C, 8> kGroup{{hex(0xff3030), hex(0xff9410), hex(0xffe030), hex(0x40f050),
                                   hex(0x20e0ff), hex(0x3a78ff), hex(0xb050ff), hex(0xff40d0)}};

// ---- The fruit buttons: a badge with a chrome rim, red (variant 1) or blue (variant 2) ----

void fruit_button(cairo_t* cr, std::string_view name, int frame) {
  const bool blue = name.back() == '2';
  const bool hover = frame == 1;
  const double R = 25;
  if (hover) glow(cr, 0, 0, R * 0.8, R + 7, hex(0xfff07a), 0.85);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, -R, 0, R);
  stop(rim, 0, hover ? hex(0xfff6c0) : hex(0xf0f0f0));
  stop(rim, 0.5, hover ? hex(0xf0b820) : hex(0x9aa0a8));
  stop(rim, 1, hover ? hex(0x8a5a00) : hex(0x3c4048));
  circle(cr, 0, 0, R);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  const C base = blue ? hex(0x1d3f9e) : hex(0xa8142a);
  const C face = hover ? lighter(base, 0.35) : base;
  cairo_pattern_t* p = cairo_pattern_create_radial(0, -R * 0.3, 1, 0, 0, R * 0.9);
  stop(p, 0, lighter(face, 0.45));
  stop(p, 1, darker(face, 0.35));
  circle(cr, 0, 0, R * 0.86);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  fruit_of(name)(cr, R * 0.8);
  // glass dome
  cairo_save(cr);
  cairo_scale(cr, 1, 0.55);
  circle(cr, 0, -R * 0.75, R * 0.62);
  cairo_restore(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, -R * 0.8, 0, -R * 0.1);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.45);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// ---- Lamps ----

void lamp_socket(cairo_t* cr) {
  // the chrome frame only: the print on the cabinet shows through the lens
  cairo_pattern_t* rim = cairo_pattern_create_linear(-22, -22, 22, 22);
  stop(rim, 0, hex(0xf4f4f4));
  stop(rim, 0.5, hex(0x8a8f98));
  stop(rim, 1, hex(0x2a2d33));
  rrect(cr, -27, -25, 54, 50, 11);
  rrect(cr, -22, -20, 44, 40, 8);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_pattern_destroy(rim);
  rrect(cr, -22, -20, 44, 40, 8);
  outline(cr, 1.2, hex(0x101014), 0.8);
}

// Tinted glass over the print: `a0` at the hot spot, `a1` at the edge.
void lens(cairo_t* cr, C c, double bright, double a0, double a1) {
  cairo_pattern_t* p = cairo_pattern_create_radial(-4, -5, 1, 0, 0, 26);
  stop(p, 0, lighter(c, 0.55 + 0.45 * bright), a0);
  stop(p, 0.45, lighter(c, 0.15 * bright), (a0 + a1) / 2);
  stop(p, 0.85, c, a1);
  stop(p, 1, darker(c, 0.4), a1);
  rrect(cr, -22, -20, 44, 40, 8);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void facets(cairo_t* cr, double a) {
  // moulded glass: a diamond grid over the lens
  cairo_save(cr);
  rrect(cr, -22, -20, 44, 40, 8);
  cairo_clip(cr);
  for (int i = -6; i <= 6; ++i) {
    cairo_move_to(cr, i * 8 - 30, -30);
    cairo_line_to(cr, i * 8 + 30, 30);
    cairo_move_to(cr, i * 8 + 30, -30);
    cairo_line_to(cr, i * 8 - 30, 30);
  }
  set(cr, {1, 1, 1}, a);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_move_to(cr, -16, -14);
  cairo_curve_to(cr, -8, -19, 6, -19, 14, -15);
  set(cr, {1, 1, 1}, 0.45);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void rays(cairo_t* cr, int n, double r0, double r1, double rot, C c, double a, double width) {
  for (int i = 0; i < n; ++i) {
    const double t = rot + i * 2 * kPi / n;
    cairo_move_to(cr, std::cos(t - width) * r0, std::sin(t - width) * r0);
    cairo_line_to(cr, std::cos(t) * r1, std::sin(t) * r1);
    cairo_line_to(cr, std::cos(t + width) * r0, std::sin(t + width) * r0);
    cairo_close_path(cr);
  }
  set(cr, c, a);
  cairo_fill(cr);
}

void lamp(cairo_t* cr, int frame) {
  if (frame <= 0) {
    lens(cr, hex(0x140e1e), 0, 0.68, 0.85);
    facets(cr, 0.06);
    lamp_socket(cr);
    return;
  }
  const int group = frame <= 8 ? frame : (frame - 9) / 5 + 1;
  const int phase = frame <= 8 ? -1 : (frame - 9) % 5;
  const C c = kGroup[static_cast<std::size_t>(group - 1)];
  if (phase < 0) {
    glow(cr, 0, 0, 18, 40, c, 0.6);
    lens(cr, c, 0.6, 0.2, 0.7);
    facets(cr, 0.12);
    lamp_socket(cr);
    return;
  }
  // The light's own flashing: five steps of a pulse with a turning star burst.
  const double pulse[5] = {1.0, 0.75, 0.5, 0.75, 0.95};
  const double k = pulse[phase];
  glow(cr, 0, 0, 16, 38 + 6 * k, lighter(c, 0.3), 0.7 + 0.3 * k);
  rays(cr, 8, 14, 34 + 6 * k, phase * kPi / 20, lighter(c, 0.6), 0.55 * k, 0.12);
  lens(cr, lighter(c, 0.25 * k), 1.0, 0.15, 0.75);
  glow(cr, 0, 0, 0, 18 + 4 * k, {1, 1, 1}, 0.35 + 0.35 * k);
  facets(cr, 0.15);
  lamp_socket(cr);
}

// ---- The sun figure ----

void sun(cairo_t* cr, int frame) {
  if (frame == 0) frame = 1;
  const bool hover = frame == 2 || frame >= 8;
  const int k = hover ? (frame == 2 ? 0 : frame - 7) : (frame == 1 ? 0 : frame - 2);
  const C core = hover ? hex(0xffe860) : hex(0xffc928);
  if (hover) glow(cr, 0, 0, 20, 46, hex(0xfff3a0), 0.8);
  // flame-like rays that shimmer from frame to frame
  for (int i = 0; i < 16; ++i) {
    const double t = i * 2 * kPi / 16 + k * 0.05;
    const double len = (i % 2 ? 34 : 40) + 2.5 * std::sin(i * 1.7 + k * 1.3);
    cairo_move_to(cr, std::cos(t - 0.17) * 24, std::sin(t - 0.17) * 24);
    cairo_line_to(cr, std::cos(t) * len, std::sin(t) * len);
    cairo_line_to(cr, std::cos(t + 0.17) * 24, std::sin(t + 0.17) * 24);
    cairo_close_path(cr);
  }
  cairo_pattern_t* rp = cairo_pattern_create_radial(0, 0, 20, 0, 0, 42);
  stop(rp, 0, hex(0xffb300));
  stop(rp, 1, hover ? hex(0xff7a00) : hex(0xf25c00));
  cairo_set_source(cr, rp);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(rp);
  outline(cr, 1.2, hex(0xa33a00));
  sphere(cr, 0, 0, 27, core);
  circle(cr, 0, 0, 27);
  outline(cr, 1.8, hex(0xc26a00));
  // face
  for (int side = -1; side <= 1; side += 2) {
    if (hover && side > 0) {
      cairo_move_to(cr, 5, -6);
      cairo_curve_to(cr, 7, -9, 13, -9, 15, -6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      outline(cr, 2.4, hex(0x5a2500));
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    } else {
      cairo_save(cr);
      cairo_translate(cr, side * 9, -6);
      cairo_scale(cr, 3, 4.2);
      circle(cr, 0, 0, 1);
      cairo_restore(cr);
      set(cr, hex(0x5a2500));
      cairo_fill(cr);
      circle(cr, side * 9 - 1, -7.5, 1.2);
      set(cr, {1, 1, 1});
      cairo_fill(cr);
    }
    glow(cr, side * 15, 5, 0, 6, hex(0xff6a5a), 0.7);
  }
  cairo_move_to(cr, -10, 6);
  cairo_curve_to(cr, -6, 15, 6, 15, 10, 6);
  cairo_close_path(cr);
  set(cr, hex(0x8a2a00));
  cairo_fill_preserve(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  outline(cr, 1.5, hex(0x5a2500));
  highlight(cr, -10, -14, 8, 5, 0.6);
}

// ---- Controls ----

void seat_lamp(cairo_t* cr, int frame) {
  rrect(cr, -47, -12, 94, 24, 12);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, -12, 0, 12);
  stop(rim, 0, hex(0xe8e8e8));
  stop(rim, 1, hex(0x33363c));
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  rrect(cr, -44, -9, 88, 18, 9);
  set(cr, frame ? hex(0x3a1a00) : hex(0x181018));
  cairo_fill(cr);
  // seven bulbs; each lit frame lights its own chase pattern
  static constexpr int kPattern[9] = {0, 0x55, 0x2a, 0x49, 0x36, 0x7f, 0x63, 0x1c, 0x5d};
  for (int i = 0; i < 7; ++i) {
    const double x = -36 + i * 12;
    const bool on = frame > 0 && (kPattern[frame] >> i & 1);
    const C c = i % 2 ? hex(0xffd040) : hex(0xff8a20);
    if (on) glow(cr, x, 0, 2, 11, c, 0.9);
    circle(cr, x, 0, 4.2);
    if (on) {
      cairo_pattern_t* p = cairo_pattern_create_radial(x - 1, -1, 0, x, 0, 4.5);
      stop(p, 0, {1, 1, 0.9});
      stop(p, 1, c);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
    } else {
      set(cr, hex(0x4a3a3a));
      cairo_fill(cr);
    }
  }
  if (frame > 0) {
    rrect(cr, -44, -9, 88, 18, 9);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, -9, 0, 9);
    cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.25);
    cairo_pattern_add_color_stop_rgba(sheen, 0.5, 1, 1, 1, 0);
    cairo_set_source(cr, sheen);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
  }
}

void push_button(cairo_t* cr, double w, double h, C base, std::string_view label, bool lit,
                 double size) {
  if (lit) {
    cairo_save(cr);
    cairo_scale(cr, 1, h / w);
    glow(cr, 0, 0, w * 0.35, w * 0.62, lighter(base, 0.5), 0.8);
    cairo_restore(cr);
  }
  // bezel
  rrect(cr, -w / 2, -h / 2, w, h, h * 0.32);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, -h / 2, 0, h / 2);
  stop(rim, 0, hex(0xf2f2f2));
  stop(rim, 0.5, hex(0x80858e));
  stop(rim, 1, hex(0x202226));
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  // cap
  const C face = lit ? lighter(base, 0.3) : base;
  rrect(cr, -w / 2 + 4, -h / 2 + 4, w - 8, h - 8, h * 0.26);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, -h / 2, 0, h / 2);
  stop(p, 0, lighter(face, 0.45));
  stop(p, 0.5, face);
  stop(p, 1, darker(face, 0.4));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  rrect(cr, -w / 2 + 8, -h / 2 + 6, w - 16, h * 0.36, h * 0.16);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, -h / 2 + 6, 0, -h / 2 + 6 + h * 0.36);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0.05);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  text(cr, label, size, 0, 1, lit ? C{1, 1, 0.92} : C{1, 1, 1}, darker(base, 0.6), size * 0.18);
}

// ---- Intro pointer: a gloved hand and five hints ----

void hand(cairo_t* cr) {
  cairo_save(cr);
  cairo_rotate(cr, -0.45);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // index finger up, the fist below
  cairo_move_to(cr, -4, -26);
  cairo_curve_to(cr, -4, -31, 4, -31, 4, -26);
  cairo_line_to(cr, 4, -6);
  cairo_curve_to(cr, 8, -9, 13, -7, 13, -2);
  cairo_curve_to(cr, 17, -4, 21, -1, 20, 4);
  cairo_curve_to(cr, 24, 3, 26, 8, 24, 12);
  cairo_curve_to(cr, 24, 22, 16, 28, 4, 28);
  cairo_line_to(cr, -4, 28);
  cairo_curve_to(cr, -14, 28, -18, 20, -18, 12);
  cairo_line_to(cr, -18, 2);
  cairo_curve_to(cr, -18, -3, -12, -4, -10, 0);
  cairo_line_to(cr, -4, 6);
  cairo_close_path(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(-18, 0, 24, 0);
  stop(p, 0, hex(0xffffff));
  stop(p, 1, hex(0xd8dce6));
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, 2.4, hex(0x1a1a2a));
  for (double x : {4.0, 13.0}) {
    cairo_move_to(cr, x, 2);
    cairo_line_to(cr, x, 10);
  }
  outline(cr, 1.6, hex(0x1a1a2a));
  // cuff
  rrect(cr, -14, 24, 34, 9, 3);
  set(cr, hex(0xe53935));
  cairo_fill_preserve(cr);
  outline(cr, 2, hex(0x1a1a2a));
  cairo_restore(cr);
}

void intro(cairo_t* cr, int frame) {
  cairo_save(cr);
  cairo_translate(cr, 6, 8);
  hand(cr);
  cairo_restore(cr);
  if (frame == 0) return;
  static constexpr std::string_view kHints[6] = {"",         "WELCOME!",   "LIGHT RING",
                                                 "BONUS x2", "HOLD = BET", "KEYS BET TOO"};
  const std::string_view hint = kHints[frame];
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12);
  cairo_text_extents_t e;
  const std::string s(hint);
  cairo_text_extents(cr, s.c_str(), &e);
  const double w = e.width + 16, h = 22, by = -38;
  rrect(cr, -w / 2, by - h / 2, w, h, 9);
  cairo_move_to(cr, -5, by + h / 2 - 1);
  cairo_line_to(cr, 2, by + h / 2 + 7);
  cairo_line_to(cr, 6, by + h / 2 - 1);
  cairo_close_path(cr);
  set(cr, hex(0xfff59d));
  cairo_fill_preserve(cr);
  outline(cr, 1.6, hex(0x3a2a00));
  text(cr, hint, 12, 0, by, hex(0x5a1500), {}, 0);
}

// ---- Figures and decorations ----

void sweeper(cairo_t* cr) {
  cairo_save(cr);
  cairo_rotate(cr, -0.5);
  // handle
  rrect(cr, -3.5, -34, 7, 40, 3);
  cairo_pattern_t* h = cairo_pattern_create_linear(-3.5, 0, 3.5, 0);
  stop(h, 0, hex(0xc0392b));
  stop(h, 0.5, hex(0xff8a65));
  stop(h, 1, hex(0x7b1a10));
  cairo_set_source(cr, h);
  cairo_fill(cr);
  cairo_pattern_destroy(h);
  circle(cr, 0, -34, 5);
  fill_shaded(cr, 0, -34, 5, hex(0xffd54f));
  // binding
  rrect(cr, -11, 4, 22, 8, 2);
  fill_shaded(cr, 0, 8, 12, hex(0xffc107));
  // bristles
  cairo_move_to(cr, -10, 12);
  cairo_line_to(cr, 10, 12);
  cairo_line_to(cr, 22, 36);
  cairo_curve_to(cr, 8, 40, -8, 40, -22, 36);
  cairo_close_path(cr);
  cairo_pattern_t* b = cairo_pattern_create_linear(0, 12, 0, 38);
  stop(b, 0, hex(0xf0d080));
  stop(b, 1, hex(0xc08a30));
  cairo_set_source(cr, b);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(b);
  outline(cr, 1.5, hex(0x6a4a10));
  for (int i = -4; i <= 4; ++i) {
    cairo_move_to(cr, i * 2.2, 13);
    cairo_line_to(cr, i * 5, 37);
  }
  outline(cr, 0.9, hex(0x8a6020), 0.8);
  cairo_restore(cr);
  // sparkle
  cairo_save(cr);
  cairo_translate(cr, 24, -16);
  star_path(cr, 7, 2.5, 0);
  set(cr, {1, 1, 0.8});
  cairo_fill(cr);
  cairo_restore(cr);
}

void eyes(cairo_t* cr, double dx, double y, double r) {
  for (int s = -1; s <= 1; s += 2) {
    circle(cr, s * dx, y, r);
    set(cr, {1, 1, 1});
    cairo_fill_preserve(cr);
    outline(cr, 1.6, hex(0x1a1a1a));
    circle(cr, s * dx + r * 0.2, y + r * 0.1, r * 0.5);
    set(cr, hex(0x1a1a1a));
    cairo_fill(cr);
    circle(cr, s * dx + r * 0.05, y - r * 0.15, r * 0.18);
    set(cr, {1, 1, 1});
    cairo_fill(cr);
  }
}

void lion(cairo_t* cr) {
  // a lion-dance head: golden mane, red face, big eyes
  for (int i = 0; i < 18; ++i) {
    const double t = i * 2 * kPi / 18;
    circle(cr, std::cos(t) * 34, std::sin(t) * 34, 12);
  }
  set(cr, hex(0xffb300));
  cairo_fill_preserve(cr);
  outline(cr, 1.5, hex(0x8a5000));
  sphere(cr, 0, 0, 33, hex(0xe53935));
  circle(cr, 0, 0, 33);
  outline(cr, 2, hex(0x6a0a0a));
  // horn
  cairo_move_to(cr, -6, -30);
  cairo_line_to(cr, 0, -46);
  cairo_line_to(cr, 6, -30);
  cairo_close_path(cr);
  fill_shaded(cr, 0, -36, 10, hex(0xffd54f));
  eyes(cr, 12, -8, 9);
  // brows
  for (int s = -1; s <= 1; s += 2) {
    cairo_move_to(cr, s * 4, -20);
    cairo_line_to(cr, s * 22, -22);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  outline(cr, 4, hex(0xffd54f));
  cairo_move_to(cr, -16, 10);
  cairo_curve_to(cr, -8, 24, 8, 24, 16, 10);
  cairo_close_path(cr);
  set(cr, hex(0x5a0000));
  cairo_fill_preserve(cr);
  outline(cr, 2, hex(0xffffff));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  sphere(cr, 0, 4, 6, hex(0xff8a80));
}

void frog(cairo_t* cr) {
  cairo_save(cr);
  cairo_scale(cr, 1, 0.82);
  sphere(cr, 0, 12, 36, hex(0x5cc64a));
  circle(cr, 0, 12, 36);
  outline(cr, 2, hex(0x1b5e20));
  cairo_restore(cr);
  for (int s = -1; s <= 1; s += 2) {
    sphere(cr, s * 17, -22, 14, hex(0x5cc64a));
    circle(cr, s * 17, -22, 14);
    outline(cr, 2, hex(0x1b5e20));
  }
  eyes(cr, 17, -22, 9);
  cairo_move_to(cr, -20, 10);
  cairo_curve_to(cr, -10, 22, 10, 22, 20, 10);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  outline(cr, 3, hex(0x1b3a10));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  glow(cr, -24, 6, 0, 8, hex(0xff7a9a), 0.8);
  glow(cr, 24, 6, 0, 8, hex(0xff7a9a), 0.8);
  // a little crown
  cairo_move_to(cr, -12, -36);
  cairo_line_to(cr, -12, -46);
  cairo_line_to(cr, -6, -40);
  cairo_line_to(cr, 0, -48);
  cairo_line_to(cr, 6, -40);
  cairo_line_to(cr, 12, -46);
  cairo_line_to(cr, 12, -36);
  cairo_close_path(cr);
  fill_shaded(cr, 0, -42, 12, hex(0xffd54f), true);
  outline(cr, 1.2, hex(0x8a5000));
}

void robot(cairo_t* cr) {
  cairo_move_to(cr, 0, -32);
  cairo_line_to(cr, 0, -44);
  outline(cr, 3, hex(0x90a4ae));
  circle(cr, 0, -46, 5);
  fill_shaded(cr, 0, -46, 5, hex(0xff5252));
  for (int s = -1; s <= 1; s += 2) {
    rrect(cr, s * 40 - 5, -10, 10, 22, 4);
    fill_shaded(cr, s * 40, 0, 12, hex(0x78909c));
  }
  rrect(cr, -36, -32, 72, 66, 14);
  cairo_pattern_t* p = cairo_pattern_create_linear(-36, -32, 36, 34);
  stop(p, 0, hex(0x90caf9));
  stop(p, 0.5, hex(0x1e88e5));
  stop(p, 1, hex(0x0d3c7a));
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, 2, hex(0x0a2350));
  rrect(cr, -28, -20, 56, 24, 10);
  set(cr, hex(0x0a1020));
  cairo_fill(cr);
  for (int s = -1; s <= 1; s += 2) glow(cr, s * 13, -8, 0, 9, hex(0x40ffd0), 1);
  for (int i = 0; i < 5; ++i) {
    rrect(cr, -20 + i * 8.5, 13, 6, 10, 2);
    set(cr, i % 2 ? hex(0xffffff) : hex(0xcfd8dc));
    cairo_fill(cr);
  }
  highlight(cr, -20, -26, 12, 4, 0.5);
}

void marker(cairo_t* cr) {
  // a stack of gold coins with a green plus: credit is being topped up
  for (int i = 3; i >= 0; --i) {
    const double y = 8 - i * 6;
    cairo_save(cr);
    cairo_translate(cr, -10, y);
    cairo_scale(cr, 1, 0.38);
    rrect(cr, -18, -6, 36, 26, 6);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, -10, y);
    cairo_scale(cr, 1, 0.38);
    circle(cr, 0, 0, 18);
    cairo_restore(cr);
    set(cr, hex(0xb8860b));
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, -10, y - 1.5);
    cairo_scale(cr, 1, 0.38);
    circle(cr, 0, 0, 18);
    cairo_restore(cr);
    set(cr, hex(0xffd54f));
    cairo_fill_preserve(cr);
    outline(cr, 1, hex(0x7a5200));
  }
  circle(cr, 20, -2, 13);
  fill_shaded(cr, 20, -2, 13, hex(0x2ecc40), true);
  outline(cr, 1.6, hex(0x0a4a12));
  rrect(cr, 18, -10, 4, 16, 1);
  rrect(cr, 12, -4, 16, 4, 1);
  set(cr, {1, 1, 1});
  cairo_fill(cr);
}

void marquee(cairo_t* cr) {
  rrect(cr, -178, -26, 356, 52, 16);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, -26, 0, 26);
  stop(rim, 0, hex(0xfff3b0));
  stop(rim, 0.5, hex(0xd4a017));
  stop(rim, 1, hex(0x6a4a00));
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  rrect(cr, -172, -20, 344, 40, 12);
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, -20, 0, 20);
  stop(bg, 0, hex(0x7a0a2a));
  stop(bg, 1, hex(0x2a0010));
  cairo_set_source(cr, bg);
  cairo_fill(cr);
  cairo_pattern_destroy(bg);
  for (int i = 0; i < 30; ++i) {
    const double x = -166 + i * (332.0 / 29);
    for (double y : {-23.0, 23.0}) {
      glow(cr, x, y, 0, 4, hex(0xfff0a0), i % 2 ? 0.9 : 0.5);
      circle(cr, x, y, 1.6);
      set(cr, {1, 1, 0.9});
      cairo_fill(cr);
    }
  }
  text(cr, "FRUIT RING", 30, 0, 1, hex(0xffe066), hex(0x5a1000), 5);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 30);
  cairo_text_extents_t e;
  cairo_text_extents(cr, "FRUIT RING", &e);
  cairo_move_to(cr, -e.width / 2 - e.x_bearing, 1 - e.height / 2 - e.y_bearing);
  cairo_text_path(cr, "FRUIT RING");
  cairo_pattern_t* shine = cairo_pattern_create_linear(0, -12, 0, 12);
  cairo_pattern_add_color_stop_rgba(shine, 0, 1, 1, 1, 0.7);
  cairo_pattern_add_color_stop_rgba(shine, 0.5, 1, 1, 1, 0);
  cairo_set_source(cr, shine);
  cairo_fill(cr);
  cairo_pattern_destroy(shine);
  for (int s = -1; s <= 1; s += 2) {
    cairo_save(cr);
    cairo_translate(cr, s * 146, 0);
    star_path(cr, 11, 4.5, 0);
    cairo_restore(cr);
    fill_shaded(cr, s * 146, 0, 11, hex(0xffd54f));
  }
}

void lantern(cairo_t* cr) {
  cairo_move_to(cr, 0, -28);
  cairo_line_to(cr, 0, -22);
  outline(cr, 1.5, hex(0x3a2a00));
  glow(cr, 0, 0, 10, 28, hex(0xff7040), 0.5);
  cairo_save(cr);
  cairo_scale(cr, 1, 0.9);
  circle(cr, 0, 0, 19);
  cairo_restore(cr);
  fill_shaded(cr, 0, 0, 19, hex(0xe8202a), true);
  outline(cr, 1.4, hex(0x6a0000));
  for (double x : {-10.0, 0.0, 10.0}) {
    cairo_save(cr);
    cairo_scale(cr, 1, 0.9);
    cairo_move_to(cr, x * 0.6, -19);
    cairo_curve_to(cr, x * 1.4, -8, x * 1.4, 8, x * 0.6, 19);
    cairo_restore(cr);
  }
  outline(cr, 1, hex(0x8a0000), 0.8);
  for (double y : {-19.0, 15.0}) {
    rrect(cr, -8, y, 16, 5, 1.5);
    fill_shaded(cr, 0, y + 2, 8, hex(0xffc107));
  }
  for (int i = -2; i <= 2; ++i) {
    cairo_move_to(cr, i * 1.5, 20);
    cairo_line_to(cr, i * 2.5, 28);
  }
  outline(cr, 1.2, hex(0xffc107));
  highlight(cr, -7, -6, 4, 7, 0.5);
}

void airship(cairo_t* cr) {
  // fins
  cairo_move_to(cr, -20, -2);
  cairo_line_to(cr, -31, -13);
  cairo_line_to(cr, -26, 0);
  cairo_line_to(cr, -31, 13);
  cairo_line_to(cr, -20, 2);
  cairo_close_path(cr);
  set(cr, hex(0xd32f2f));
  cairo_fill_preserve(cr);
  outline(cr, 1, hex(0x5a0000));
  cairo_save(cr);
  cairo_scale(cr, 1, 0.42);
  circle(cr, 2, -6 / 0.42 * 0.42, 27);
  cairo_restore(cr);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, -12, 0, 10);
  stop(p, 0, hex(0xf5f5f5));
  stop(p, 0.5, hex(0xb0bec5));
  stop(p, 1, hex(0x546e7a));
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, 1, hex(0x263238));
  rrect(cr, -7, 6, 14, 6, 2);
  set(cr, hex(0xd32f2f));
  cairo_fill_preserve(cr);
  outline(cr, 0.8, hex(0x5a0000));
  text(cr, "WIN!", 8, 2, -2.5, hex(0xd32f2f), {}, 0);
}

// ---- Square pictures: the centre screen's picture of a stop ----

void square_picture(cairo_t* cr, int sq) {
  const SquareInfo& info = square(sq);
  const C c = kGroup[static_cast<std::size_t>(info.group - 1)];
  rrect(cr, -74, -54, 148, 108, 12);
  cairo_pattern_t* bg = cairo_pattern_create_radial(-30, 0, 4, -10, 0, 110);
  stop(bg, 0, lighter(c, 0.25));
  stop(bg, 0.5, darker(c, 0.45));
  stop(bg, 1, darker(c, 0.85));
  cairo_set_source(cr, bg);
  cairo_fill(cr);
  cairo_pattern_destroy(bg);
  cairo_save(cr);
  rrect(cr, -74, -54, 148, 108, 12);
  cairo_clip(cr);
  cairo_translate(cr, -32, 0);
  rays(cr, 14, 0, 120, 0.1, {1, 1, 1}, 0.12, 0.11);
  cairo_restore(cr);
  glow(cr, -32, 0, 10, 46, {1, 1, 0.85}, 0.5);
  cairo_save(cr);
  cairo_translate(cr, -32, 2);
  fruit_of(info.button)(cr, 40);
  cairo_restore(cr);
  // the multiplier as the bet label shows it
  const std::string_view lab = info.label.substr(0, info.label.find(':'));
  text(cr, lab, lab.size() > 3 ? 24 : 34, 40, 0, {1, 1, 1}, darker(c, 0.7), 6);
  rrect(cr, -74, -54, 148, 108, 12);
  outline(cr, 3, lighter(c, 0.5));
}

int square_of_picture(PictureId p) {
  static constexpr int kSq[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11,
                                12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23};
  return kSq[p - pic::square_picture0];
}

}  // namespace

double margin(PictureId p) {
  switch (p) {
    case pic::lamp:
      return 16;
    case pic::sun:
      return 8;
    case pic::seat_lamp:
      return 6;
    case pic::collect_button:
    case pic::cl:
    case pic::exit_button:
      return 10;
    case pic::intro_pointer:
      return 44;
    case pic::wall_decoration:
    case pic::path_decoration:
    case pic::drifting_decoration:
    case pic::sweeper:
      return 6;
    default:
      return p >= pic::pomelo1 && p <= pic::trophy2 ? 8 : 4;
  }
}

void draw_frame(cairo_t* cr, PictureId p, int frame) {
  cairo_save(cr);
  if (p >= pic::pomelo1 && p <= pic::trophy2) {
    fruit_button(cr, game_assets().pictures[static_cast<std::size_t>(p)].name, frame);
  } else if (p >= pic::square_picture0 && p <= pic::square_picture23) {
    square_picture(cr, square_of_picture(p));
  } else {
    switch (p) {
      case pic::lamp:
        lamp(cr, frame);
        break;
      case pic::sun:
        sun(cr, frame);
        break;
      case pic::seat_lamp:
        seat_lamp(cr, frame);
        break;
      case pic::collect_button:
        push_button(cr, 88, 52, hex(0xe07800), "COLLECT", frame == 1, 14);
        break;
      case pic::cl:
        push_button(cr, 88, 52, hex(0x1e9e3a), "START", frame == 1, 17);
        break;
      case pic::exit_button:
        push_button(cr, 62, 32, hex(0xb71c1c), "EXIT", frame == 1, 12);
        break;
      case pic::intro_pointer:
        intro(cr, frame);
        break;
      case pic::sweeper:
        sweeper(cr);
        break;
      case pic::character1:
        lion(cr);
        break;
      case pic::character2:
        frog(cr);
        break;
      case pic::character3:
        robot(cr);
        break;
      case pic::top_up_marker:
        marker(cr);
        break;
      case pic::wall_decoration:
        marquee(cr);
        break;
      case pic::path_decoration:
        lantern(cr);
        break;
      case pic::drifting_decoration:
        airship(cr);
        break;
      default:
        break;
    }
  }
  cairo_restore(cr);
}

// ---- The cabinet ----

namespace {

void socket_ring(cairo_t* cr, double x, double y) {
  rrect(cr, x - 31, y - 29, 62, 58, 13);
  cairo_pattern_t* p = cairo_pattern_create_linear(x, y - 29, x, y + 29);
  stop(p, 0, hex(0x05030a));
  stop(p, 1, hex(0x2a2038));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void panel(cairo_t* cr, double x, double y, double w, double h, double r, C top, C bottom, C edge) {
  rrect(cr, x, y, w, h, r);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  stop(p, 0, top);
  stop(p, 1, bottom);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, 2, edge);
}

}  // namespace

void draw_cabinet(cairo_t* cr, double x0, double y0, double w, double h) {
  // The cabinet's sides beyond the board's face: dark lacquer with chrome pinstripes.
  cairo_rectangle(cr, x0, y0, w, h);
  cairo_pattern_t* side = cairo_pattern_create_linear(0, y0, 0, y0 + h);
  stop(side, 0, hex(0x1a0a14));
  stop(side, 0.5, hex(0x2c0f20));
  stop(side, 1, hex(0x12060e));
  cairo_set_source(cr, side);
  cairo_fill(cr);
  cairo_pattern_destroy(side);
  for (double x = -40; x > x0 - 40; x -= 60) {
    cairo_move_to(cr, x, y0);
    cairo_line_to(cr, x, y0 + h);
  }
  for (double x = 1064; x < x0 + w + 40; x += 60) {
    cairo_move_to(cr, x, y0);
    cairo_line_to(cr, x, y0 + h);
  }
  outline(cr, 1.5, hex(0x5a3048), 0.6);
  // chaser bulbs down both sides of the face
  for (double x : {-28.0, 1052.0}) {
    if (x < x0 - 10 || x > x0 + w + 10) continue;
    rrect(cr, x - 9, 20, 18, 728, 9);
    set(cr, hex(0x0a0408));
    cairo_fill_preserve(cr);
    outline(cr, 1.5, hex(0xb08a2a));
    for (int i = 0; i < 23; ++i) {
      const double y = 36 + i * 32;
      glow(cr, x, y, 1, 9, hex(0xffc040), i % 2 ? 0.85 : 0.45);
      circle(cr, x, y, 3.2);
      set(cr, i % 2 ? hex(0xfff4c0) : hex(0xd09040));
      cairo_fill(cr);
    }
  }

  // The face: a deep purple field with a gold trim, a rim wider than the board so that the texts
  // at the board's edges stay on the face.
  rrect(cr, -10, -10, 1044, 788, 18);
  cairo_pattern_t* face = cairo_pattern_create_radial(512, 420, 40, 512, 420, 700);
  stop(face, 0, hex(0x3a1a6a));
  stop(face, 0.55, hex(0x1c0c3c));
  stop(face, 1, hex(0x0a0418));
  cairo_set_source(cr, face);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(face);
  outline(cr, 4, hex(0xd4a017));
  rrect(cr, -5, -5, 1034, 778, 14);
  outline(cr, 1, hex(0xfff0a0), 0.5);

  // faint diagonal sparkle pattern over the face
  cairo_save(cr);
  rrect(cr, -5, -5, 1034, 778, 14);
  cairo_clip(cr);
  for (int i = 0; i < 120; ++i) {
    const double x = std::fmod(i * 211.7, 1008) + 8, y = std::fmod(i * 97.3 + i * i * 0.7, 752) + 8;
    circle(cr, x, y, 0.8 + (i % 3) * 0.5);
  }
  set(cr, {1, 1, 1}, 0.18);
  cairo_fill(cr);
  cairo_restore(cr);

  // Top-left: the totals window.
  panel(cr, 14, 12, 206, 56, 10, hex(0x08040e), hex(0x1a1028), hex(0xd4a017));

  // Seat panels at the left edge, seat 1 at the top.
  for (int seat = 0; seat < 3; ++seat) {
    const double y = 218 + 176.0 * seat;
    panel(cr, 14, y - 26, 176, 128, 12, hex(0x2a1030), hex(0x10061a), hex(0xb08a2a));
    rrect(cr, 24, y + 18, 156, 26, 6);
    set(cr, hex(0x05020a));
    cairo_fill(cr);
    rrect(cr, 24, y + 66, 156, 26, 6);
    set(cr, hex(0x05020a));
    cairo_fill(cr);
    circle(cr, 30, y - 10, 10);
    fill_shaded(cr, 30, y - 10, 10, hex(0xd4a017));
    text(cr, std::string(1, static_cast<char>('1' + seat)), 12, 30, y - 10, hex(0x3a1a00), {}, 0);
  }

  // The ring track with a socket under every lamp.
  // The ring is drawn a little tighter than the lamp points (see placement.h): the track follows
  // it.
  rrect(cr, 246, 176, 528, 498, 30);
  rrect(cr, 324, 252, 372, 346, 16);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_pattern_t* track = cairo_pattern_create_linear(246, 176, 774, 674);
  stop(track, 0, hex(0xe8e0f0));
  stop(track, 0.25, hex(0x8a7aa0));
  stop(track, 0.5, hex(0xd0c8e0));
  stop(track, 0.75, hex(0x6a5a80));
  stop(track, 1, hex(0xb0a8c8));
  cairo_set_source(cr, track);
  cairo_fill(cr);
  cairo_pattern_destroy(track);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  rrect(cr, 250, 180, 520, 490, 27);
  outline(cr, 2, hex(0x3a2a50));
  rrect(cr, 324, 252, 372, 346, 16);
  outline(cr, 2, hex(0x3a2a50));
  for (int s = 0; s < kSquares; ++s) {
    Point p = square(s).lamp;
    sdl::drawn_lamp_point(p.x, p.y, p.x, p.y);
    cairo_save(cr);
    cairo_translate(cr, p.x, p.y);
    cairo_scale(cr, sdl::picture_factor(pic::lamp), sdl::picture_factor(pic::lamp));
    socket_ring(cr, 0, 0);
    // the square's print, lit from behind by its lamp
    rrect(cr, -22, -20, 44, 40, 8);
    cairo_pattern_t* card = cairo_pattern_create_radial(0, 0, 2, 0, 0, 28);
    stop(card, 0, hex(0xfffaf0));
    stop(card, 1, hex(0xd8cbb0));
    cairo_set_source(cr, card);
    cairo_fill(cr);
    cairo_pattern_destroy(card);
    if (is_bonus_square(s)) {
      star_path(cr, 17, 7, 0);
      fill_shaded(cr, 0, 0, 17, hex(0xffc107), true);
      outline(cr, 1.2, hex(0x8a5000));
      text(cr, "x2", 10, 0, 2, hex(0x8a1000), {}, 0);
    } else {
      fruit_of(square(s).button)(cr, 16);
    }
    cairo_restore(cr);
  }

  // The inner field and the centre screen.
  rrect(cr, 327, 255, 366, 340, 14);
  cairo_pattern_t* field = cairo_pattern_create_radial(512, 425, 10, 512, 425, 260);
  stop(field, 0, hex(0x2a1250));
  stop(field, 1, hex(0x080414));
  cairo_set_source(cr, field);
  cairo_fill(cr);
  cairo_pattern_destroy(field);
  cairo_save(cr);
  cairo_translate(cr, 512, 425);
  rays(cr, 24, 0, 240, 0, hex(0x8a5aff), 0.07, 0.07);
  cairo_restore(cr);
  panel(cr, 452, 390, 166, 126, 16, hex(0xd4a017), hex(0x6a4a00), hex(0xfff0a0));
  rrect(cr, 459, 397, 152, 112, 12);
  set(cr, hex(0x05020a));
  cairo_fill(cr);
  text(cr, "LUCKY", 13, 535, 453 - 10, hex(0x3a2a60), {}, 0);
  text(cr, "FRUIT", 13, 535, 453 + 10, hex(0x3a2a60), {}, 0);

  // The bonus squares' plates.
  for (int s : {9, 21}) {
    Point p = square(s).lamp;
    sdl::drawn_lamp_point(p.x, p.y, p.x, p.y);
    const double dx = s == 9 ? 50 : -50;
    panel(cr, p.x + dx - 22, p.y - 18, 44, 36, 8, hex(0x1a3a9a), hex(0x081a50), hex(0x8ab0ff));
    text(cr, "BONUS", 8, p.x + dx, p.y + 9, hex(0xcfe0ff), {}, 0);
  }

  // The control deck at the right.
  panel(cr, 920, 232, 100, 418, 14, hex(0x2a1030), hex(0x10061a), hex(0xb08a2a));
  // the controls' wells, where placement.h draws the buttons
  for (double y : {479.0, 610.0}) {
    rrect(cr, 956, y - 22, 68, 44, 11);
    set(cr, hex(0x05020a), 0.8);
    cairo_fill(cr);
  }
}

bool write_png_and_destroy(cairo_surface_t* s, const std::string& file, std::string& error) {
  const cairo_status_t st = cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + file + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

}  // namespace fr::art
