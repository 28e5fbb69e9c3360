/*
 * Paints a broom and three heads, a lion, a frog and a robot, from fixed coordinates around the
 * origin. None of them takes a frame, so each has a single look. Shapes go down back to front and
 * later ones hide the joins and inner edges of earlier ones, so the order of the calls is part of
 * the drawing. The lion and the frog share one routine for their eyes.
 */
#include <cmath>

#include "game/art_parts.h"

namespace fr::art::parts {
namespace {

// Draws a pair at x = -dx and dx: white, pupil, glint. The pupil's shift of 0.2 r is not mirrored,
// so both eyes look the same way.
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

}  // namespace

void sweeper(cairo_t* cr) {
  cairo_save(cr);
  cairo_rotate(cr, -0.5);
  // handle
  rrect(cr, -3.5, -34, 7, 40, 3);
  // The gradient lives in the rotated space, so its shading runs across the handle and turns with
  // it. Cairo keeps its own reference to the source, which is why the pattern can be destroyed
  // straight after the fill.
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
  // Nine strands fan out with the bristles: the outermost run from x = 8.8 at the top to x = 20 at
  // the bottom, inside the 22 of the corners.
  for (int i = -4; i <= 4; ++i) {
    cairo_move_to(cr, i * 2.2, 13);
    cairo_line_to(cr, i * 5, 37);
  }
  outline(cr, 0.9, hex(0x8a6020), 0.8);
  cairo_restore(cr);
  // sparkle
  cairo_save(cr);
  // Placed after the restore, so the star's position and tilt do not follow the broom's rotation.
  cairo_translate(cr, 24, -16);
  star_path(cr, 7, 2.5, 0);
  set(cr, {1, 1, 0.8});
  cairo_fill(cr);
  cairo_restore(cr);
}

void lion(cairo_t* cr) {
  // a lion-dance head: golden mane, red face, big eyes
  for (int i = 0; i < 18; ++i) {
    // Eighteen discs, 20 degrees apart, on a circle of radius 34. Each has radius 12, so they
    // overlap into a scalloped ring from 22 to 46. The outline strokes them whole; the face of
    // radius 33, painted next, covers the inner lines.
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
  // Squashes the round body: centre 12 and radius 36 give a height from (12 - 36) * 0.82 = -19.7
  // to (12 + 36) * 0.82 = 39.4. The restore comes before the eye bumps, which stay round.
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
  // The same 17 and -22 as the bumps, so the eyes of radius 9 sit centred in bumps of radius 14.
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
    // The ears span 35 to 45 on each side. The body, painted later, reaches 36 and covers their
    // inner edge.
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
  // Five teeth 6 wide at steps of 8.5: the first starts at -20 and the last ends at -20 + 34 + 6 =
  // 20, so the row is centred.
  for (int i = 0; i < 5; ++i) {
    rrect(cr, -20 + i * 8.5, 13, 6, 10, 2);
    set(cr, i % 2 ? hex(0xffffff) : hex(0xcfd8dc));
    cairo_fill(cr);
  }
  highlight(cr, -20, -26, 12, 4, 0.5);
}

}  // namespace fr::art::parts
