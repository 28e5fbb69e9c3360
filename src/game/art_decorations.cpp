/*
 * Paints four vector decorations with Cairo, in fixed units around the origin: marker, marquee,
 * lantern and airship. Each routine builds paths and fills or strokes them from the back layer to
 * the front, since later paint covers earlier paint. The shared helpers either use up the current
 * path or keep it, and a call that keeps it is followed by one that uses it up. Place and size
 * come from the transform the caller has set on cr.
 */
#include <cmath>

#include "game/art_parts.h"

namespace fr::art::parts {

void marker(cairo_t* cr) {
  // a stack of gold coins with a green plus: credit is being topped up
  for (int i = 3; i >= 0; --i) {
    const double y = 8 - i * 6;
    cairo_save(cr);
    cairo_translate(cr, -10, y);
    // The squash to 0.38 applies while points are added; the path outlives the restore, so later
    // strokes keep an even width.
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
    // The top face sits 1.5 higher than the side, which leaves a dark lower edge showing.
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
  // Both bars share the disc's centre (20, -2): 18 to 22 by -10 to 6, and 12 to 28 by -4 to 0. One
  // fill paints them together.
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
    // Thirty bulbs have 29 gaps between them, so x runs from -166 to 166; a y of 23 is the middle
    // of the rim, between 20 and 26.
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
  // Same font, size and centre as the text call above, so the shine lands on the letters; it fades
  // out at y = 0.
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
    // For x = 10 the rib starts at 6 and its control points reach out to 14; for x = 0 it is
    // straight. The three are stroked in one go below.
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
  // The hull is painted over the fin roots: it reaches left to x = -25, while the fins begin at
  // -20.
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

}  // namespace fr::art::parts
