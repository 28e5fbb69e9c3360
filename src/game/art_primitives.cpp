/*
 * Supplies the Cairo building blocks that the pictures are drawn from: colour blending, gradient
 * fills, glows, centred text and small shapes. Some helpers only add a path and leave the painting
 * to the caller, while others paint and so use the path up. Helpers that move or scale the
 * coordinate system put it back with a save and restore. The rest leave their source colour, line
 * width or font set on the context, so a caller sets its own before drawing on.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "game/art.h"
#include "game/art_parts.h"

namespace fr::art {

// Raises a size in user units until it covers kMinTextPx device pixels: at 2 pixels per unit the
// floor is kMinTextPx / 2 units. A scale of zero or less keeps the size as given and avoids the
// division.
double readable(double size, double px_per_unit) {
  return px_per_unit > 0 ? std::max(size, kMinTextPx / px_per_unit) : size;
}

// Measures the device length of a one-unit step along x, so rotation does not matter: scaled by 3
// and turned a quarter, the step becomes (0, 3) and the result is still 3. A different y scale
// goes unnoticed.
double px_per_unit(cairo_t* cr) {
  double x = 1, y = 0;
  cairo_user_to_device_distance(cr, &x, &y);
  return std::hypot(x, y);
}

}  // namespace fr::art

namespace fr::art::parts {

C mix(C a, C b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
C lighter(C c, double t) { return mix(c, {1, 1, 1}, t); }
C darker(C c, double t) { return mix(c, {0, 0, 0}, t); }

void set(cairo_t* cr, C c, double a) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }
void stop(cairo_pattern_t* p, double at, C c, double a) {
  cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, a);
}

void rrect(cairo_t* cr, double x, double y, double w, double h, double r) {
  rounded_rect(cr, x, y, w, h, r);
}

void circle(cairo_t* cr, double x, double y, double r) {
  // Without a new sub-path, Cairo would join the current point to the start of the arc with a
  // line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// A lit-from-the-top-left gradient over the current path's area around (cx, cy).
void fill_shaded(cairo_t* cr, double cx, double cy, double r, C base, bool preserve) {
  // For r = 10 around the origin the bright spot sits at (-3.5, -4) with radius 0.5, and the
  // gradient ends at 10.5. Ending past r keeps the rim just short of the darkest stop.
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
  // The context holds its own reference to the pattern, so this one can be dropped.
  cairo_pattern_destroy(p);
}

void sphere(cairo_t* cr, double x, double y, double r, C base) {
  circle(cr, x, y, r);
  fill_shaded(cr, x, y, r, base);
}

void highlight(cairo_t* cr, double x, double y, double rx, double ry, double a) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // The unit circle and its gradient stretch together into an rx by ry ellipse. Neither radius may
  // be zero: Cairo rejects such a matrix and the context stays in error.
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
  // The disc includes the area inside r0, where the gradient's padding holds the full alpha a.
  circle(cr, x, y, r1);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void outline(cairo_t* cr, double w, C c, double a) {
  set(cr, c, a);
  cairo_set_line_width(cr, w);
  // Stroking clears the path, so a shape needing both fill and outline is filled with preserve
  // first.
  cairo_stroke(cr);
}

namespace {

void select_font(cairo_t* cr, double size, bool bold, bool condensed) {
  cairo_select_font_face(cr, condensed ? "DejaVu Sans Condensed" : "DejaVu Sans",
                         CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

}  // namespace

void text(cairo_t* cr, std::string_view s, double size, double cx, double cy, C fill, C edge,
          double edge_w, bool bold, bool condensed) {
  // Cairo needs a terminated string, which a string_view does not promise.
  const std::string str(s);
  const double drawn = readable(size, px_per_unit(cr));
  select_font(cr, drawn, bold, condensed);
  // The edge grows with the letters: size 10 drawn at 15 turns an edge of 2 into 3. The size must
  // not be zero.
  edge_w *= drawn / size;
  cairo_text_extents_t e;
  cairo_text_extents(cr, str.c_str(), &e);
  // Taking off the bearings centres the ink itself, not the pen position or the advance width.
  cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
  cairo_text_path(cr, str.c_str());
  if (edge_w > 0) {
    set(cr, edge);
    cairo_set_line_width(cr, edge_w);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The fill then covers the inner half of this stroke, leaving about edge_w / 2 visible outside
    // the letters.
    cairo_stroke_preserve(cr);
  }
  set(cr, fill);
  cairo_fill(cr);
}

Label measure(std::string_view s, double size, double cx, double cy, bool bold, bool condensed) {
  // A surface of its own for each measure: the atlas draws its pages on several threads, and
  // nothing of cairo's is left alive after the game's last call.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  // Outlines as they are, not rounded to a 1-unit grid: the box does not depend on the size.
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
  const std::string str(s);
  select_font(cr, size, bold, condensed);
  cairo_text_extents_t e;
  cairo_text_extents(cr, str.c_str(), &e);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return {str, cx - e.width / 2, cy - e.height / 2, cx + e.width / 2, cy + e.height / 2, size};
}

void leaf(cairo_t* cr, double x, double y, double len, double angle, C c) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  // Drawn along the x axis from its base at the origin to its tip at len, so the angle turns it
  // about the base.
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
  // The control points make the curve leave (x0, y0) vertically and arrive at (x1, y1)
  // horizontally.
  cairo_curve_to(cr, x0, (y0 + y1) / 2, (x0 + x1) / 2, y1, x1, y1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  outline(cr, w, hex(0x6d4c41));
  // The cap outlives the stroke, so it returns to Cairo's default; a different cap set by the
  // caller is lost.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void star_path(cairo_t* cr, double ro, double ri, double rot) {
  for (int i = 0; i < 10; ++i) {
    // Ten corners 36 degrees apart, alternating between ro and ri. With y pointing down, the -kPi
    // / 2 puts the first tip at the top when rot is 0.
    const double a = rot - kPi / 2 + i * kPi / 5;
    const double d = i % 2 ? ri : ro;
    if (i == 0)
      cairo_move_to(cr, std::cos(a) * d, std::sin(a) * d);
    else
      cairo_line_to(cr, std::cos(a) * d, std::sin(a) * d);
  }
  cairo_close_path(cr);
}

void rays(cairo_t* cr, int n, double r0, double r1, double rot, C c, double a, double width) {
  for (int i = 0; i < n; ++i) {
    const double t = rot + i * 2 * kPi / n;
    // Each ray is a triangle: a base on r0 spanning 2 * width radians and a tip on r1. With n = 8
    // they stand 45 degrees apart.
    cairo_move_to(cr, std::cos(t - width) * r0, std::sin(t - width) * r0);
    cairo_line_to(cr, std::cos(t) * r1, std::sin(t) * r1);
    cairo_line_to(cr, std::cos(t + width) * r0, std::sin(t + width) * r0);
    cairo_close_path(cr);
  }
  set(cr, c, a);
  // One fill for the whole set keeps the alpha even where neighbouring rays overlap at their
  // bases.
  cairo_fill(cr);
}

}  // namespace fr::art::parts
