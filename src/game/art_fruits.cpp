/*
 * Draws the fruits and the cup as vector shapes scaled by a radius, and builds the round fruit
 * buttons and the centre screen's cards from them. A button name leads through a table to a
 * drawing function, which the caller then runs at the radius it wants; the cabinet's lamp sockets
 * use the same lookup. Each fruit is painted from back to front around the origin, with details
 * placed as fractions of r so that one drawing serves different sizes. Shapes needed for more than
 * one fill, clip or stroke are either preserved or copied, since Cairo's plain fill, stroke and
 * clip calls use the path up.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "game/art_parts.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr::art::parts {
namespace {

// ---- Fruits, each fitting a circle of radius r around the origin ----
void pomelo(cairo_t* cr, double r) {
  const C skin = hex(0xc5d94a);
  circle(cr, 0, r * 0.12, r * 0.8);
  circle(cr, 0, -r * 0.42, r * 0.42);
  fill_shaded(cr, 0, 0, r * 0.95, skin, true);
  outline(cr, r * 0.05, darker(skin, 0.55));
  // oil glands
  for (int i = 0; i < 26; ++i) {
    // Each dot turns by 2.39996 radians, about 137.5 degrees (the golden angle), and the square
    // root spaces the radii so that the dots cover the area evenly. The distance d goes from 0.086
    // r for the first dot to 0.61 r for the last. All the dots share one path and one fill.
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
    // The hairs start at 0.9 of the body's radius, so the ball painted after them hides their
    // roots.
    const double x0 = c * body * 0.9, y0 = s * body * 0.9;
    const double x1 = c * r * 0.97, y1 = s * r * 0.97;
    cairo_move_to(cr, x0, y0);
    // (-s, c) is the direction across the hair. Both control points are pushed that way while the
    // end stays on the ray, so the hairs all bend to the same side. At angle 0 the hair starts at
    // 0.54 r, is pulled aside by 0.12 r and 0.1 r, and ends at 0.97 r.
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
    // The same spiral as on the pomelo, held within 0.8 of the body so that the small arches stay
    // clear of its edge.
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
  // The first curve is the outer, lower side from tip to stalk; the second returns along a flatter
  // line and closes the crescent at its starting point.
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
  // The bananas go from the highest to the lowest, so each one lies in front of those before it.
  // Moving before rotating makes each turn about its own centre. The radius is reduced to 0.95 r
  // for the single fruit.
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
  // The height of the flat cut. The half discs and the seeds are placed from it; raising it above
  // the origin centres the slice better, as its lowest point is then at 0.70 r.
  const double cy = -r * 0.28;
  auto half = [&](double rad) {
    cairo_move_to(cr, -rad, cy);
    // Angles grow clockwise on screen because y points down, so 0 to pi passes through the bottom.
    // The arc call first joins the current point on the left to the arc's start on the right,
    // which draws the flat top.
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
  // Rind, pale layer and flesh are half discs of 0.98 r, 0.86 r and 0.8 r painted over one
  // another, which leaves a narrow band of each outer layer in view.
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
    // Seed positions are fractions of r measured from the cut. Each seed tilts in proportion to
    // its distance from the middle: at -0.45 it turns by -0.54 radians, and the centre one stays
    // upright.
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

void star_fruit(cairo_t* cr, double r) {
  const C y = hex(0xf7d43a);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  star_path(cr, r * 0.82, r * 0.45, 0.1);
  // One star path serves three passes. The green stroke reaches 0.11 r beyond the edge and the
  // yellow one 0.06 r, so a green rim of 0.05 r remains around the shaded fill. Round joins keep
  // the thick strokes from forming long spikes at the points.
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
    // The ridges start at the top with the star's tilt of 0.1 and follow at 72 degrees. The seeds
    // sit halfway between them, at a + 36 degrees, with their long axis along the radius.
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
  // The silhouette is needed for the shading, the clip and the edge line, so a copy is kept and
  // appended again each time. The copy belongs to this function and is freed after its last use.
  cairo_path_t* body = cairo_copy_path(cr);
  fill_shaded(cr, 0, 0, r * 0.9, g);
  cairo_append_path(cr, body);
  cairo_clip(cr);
  // overlapping scales in staggered rows
  for (int row = 0; row < 6; ++row) {
    const double yy = -r * 0.7 + row * r * 0.27;
    for (int col = -3; col <= 3; ++col) {
      // Odd rows shift by 0.135 r, half of the 0.27 r between scales. The grid reaches beyond the
      // fruit on purpose, and the clip trims it to the silhouette.
      const double xx = col * r * 0.27 + (row % 2) * r * 0.135;
      cairo_move_to(cr, xx - r * 0.13, yy + r * 0.06);
      cairo_curve_to(cr, xx - r * 0.12, yy + r * 0.2, xx + r * 0.12, yy + r * 0.2, xx + r * 0.13,
                     yy + r * 0.06);
      outline(cr, r * 0.035, hex(0x3d6b1d), 0.85);
      highlight(cr, xx - r * 0.03, yy + r * 0.07, r * 0.06, r * 0.04, 0.35);
    }
  }
  // The edge comes after the clip is lifted, as the clip would cut away the outer half of its
  // stroke. The closing restore brings back the clip the caller had.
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
  // Copied after the inner restore, so the ellipse is held in the tilted but unscaled units in
  // which it is appended again. Copying it inside the scaled block would give a unit circle there.
  cairo_path_t* body = cairo_copy_path(cr);
  fill_shaded(cr, 0, 0, r * 0.85, g);
  cairo_append_path(cr, body);
  cairo_clip(cr);
  for (int row = -6; row <= 6; ++row)
    for (int col = -4; col <= 4; ++col) {
      // row % 2 is -1 for negative odd rows and still counts as true, so rows above and below the
      // middle shift the same way. Multiplying by it, as the custard apple does with its
      // non-negative rows, would shift the upper ones to the left.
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
  // Stem and leaf come first so that the top grapes cover their lower ends.
  stem(cr, 0, -r * 0.55, r * 0.1, -r * 0.95, r * 0.09);
  leaf(cr, r * 0.05, -r * 0.78, r * 0.55, -0.3, hex(0x66bb3a));
  const int rows[] = {4, 3, 3, 2, 1};
  const double br = r * 0.2;
  for (int i = 0; i < 5; ++i) {
    const int n = rows[i];
    for (int k = 0; k < n; ++k) {
      // Centres each row: four grapes stand at -0.54 r, -0.18 r, 0.18 r and 0.54 r, three at -0.36
      // r, 0 and 0.36 r. The steps of 1.8 and 1.6 radii are less than a grape's diameter, so the
      // grapes overlap into a bunch. The last one ends at r.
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
  // The left half mirrors the right, point for point in reverse order, so a change on one side
  // needs its counterpart on the other.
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
  // A second layer over the skin's colours adds the roundness: faint white near the upper left,
  // clear at 0.6, darkening towards the edge. The first fill used up the path, so the copy is put
  // back.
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
  // The handles and the bowl share this gradient, so it is released at the end of the function.
  cairo_pattern_t* gold = cairo_pattern_create_linear(-r, 0, r, 0);
  stop(gold, 0, hex(0xb8860b));
  stop(gold, 0.3, hex(0xfff59d));
  stop(gold, 0.55, hex(0xfbc02d));
  stop(gold, 1, hex(0x8d6508));
  const C edge = hex(0x5d4000);
  // handles
  for (int side = -1; side <= 1; side += 2) {
    cairo_new_path(cr);
    // Both arcs bulge outwards: the right one runs from -90 to 90 degrees, the left one from 90 to
    // 270. The gold stroke over the wider dark one leaves an edge of 0.04 r on both sides.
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
  // The mouth is a circle flattened to 0.22 of its height. Its centre is divided by the same
  // factor, so that after scaling it lies at -0.75 r, on the bowl's top edge. The scale is undone
  // before the stroke to keep the line evenly thick.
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

// Pairs a button name, without its closing variant digit, with the function that draws its fruit.
struct FruitKind {
  std::string_view name;
  FruitFn draw;
};
// Searched from the front by exact name, so the order doesn't matter. The size is written out and
// has to grow with each new entry.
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

}  // namespace

// Bonus squares 9 and 21 have no picture here, so the table skips them: picture 8 is square 8,
// picture 9 is square 10 and picture 21 is square 23. The argument must be one of the 22 square
// pictures, because its offset indexes the table directly.
int square_of_picture(PictureId p) {
  static constexpr int kSq[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11,
                                12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23};
  return kSq[p - pic::square_picture0];
}

// Drops the last character, the variant digit, before comparing: "xoai2" becomes "xoai" and gives
// the mango. A name that matches nothing gets the cup, so the result can always be called.
FruitFn fruit_of(std::string_view button) {
  for (const FruitKind& f : kFruits)
    if (button.substr(0, button.size() - 1) == f.name) return f.draw;
  return cup;
}

// ---- The fruit buttons: a badge with a chrome rim, red (variant 1) or blue (variant 2) ----

void fruit_button(cairo_t* cr, std::string_view name, int frame) {
  // The last character alone decides the colour, so name must not be empty.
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
  // In the squashed units the circle becomes an ellipse centred 10.3 units above the middle and
  // 8.5 high to each side. It spans about -18.8 to -1.8, and the white gradient fades out near its
  // lower edge.
  circle(cr, 0, -R * 0.75, R * 0.62);
  cairo_restore(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, -R * 0.8, 0, -R * 0.1);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.45);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// ---- Square pictures: the centre screen's picture of a stop ----

double multiplier_size() {
  // The ink between the fruit and the card's edge (x -6 to 70, less the outline).
  static const double size = [] {
    const Label at100 = measure("x100", 100, 0, 0);
    return std::min(34.0, 70 * 100 / (at100.x1 - at100.x0));
  }();
  return size;
}

void square_picture(cairo_t* cr, PictureId p) {
  const int sq = square_of_picture(p);
  const SquareInfo& info = square(sq);
  // Groups count from 1 and the colour table from 0.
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
  // The rays reach 120 units from a centre at x = -40, beyond the card, so they are clipped to its
  // rounded shape. The clip is set before the move, while the card is still centred on the origin,
  // and the restore lifts both.
  rrect(cr, -74, -54, 148, 108, 12);
  cairo_clip(cr);
  cairo_translate(cr, -40, 0);
  rays(cr, 14, 0, 120, 0.1, {1, 1, 1}, 0.12, 0.11);
  cairo_restore(cr);
  glow(cr, -40, 0, 10, 40, {1, 1, 0.85}, 0.5);
  cairo_save(cr);
  cairo_translate(cr, -40, 2);
  fruit_of(info.button)(cr, 32);
  cairo_restore(cr);
  // the multiplier as the bet label shows it
  const std::string_view lab = info.label.substr(0, info.label.find(':'));
  // Shows the part of the label before the colon; without a colon, find returns npos and the whole
  // label is used.
  text(cr, lab, multiplier_size(), kMultiplierX, 0, {1, 1, 1}, darker(c, 0.7), 5);
  rrect(cr, -74, -54, 148, 108, 12);
  // The border is drawn last, over the edges of the background and the rays.
  outline(cr, 3, lighter(c, 0.5));
}

}  // namespace fr::art::parts
