/*
 * Paints the lamps, the sun figure, the seat lamp strip, the push buttons and the intro pointer as
 * layered Cairo shapes around the origin. Where a frame number is passed, it is first turned into
 * a colour, a pose or a bulb pattern, and the layers are then painted from back to front, so the
 * order of the calls is the order of the layers. A lamp stacks glow, tinted lens, facets and
 * chrome socket in this way. Nothing is remembered between calls except what stays set in the
 * Cairo context, which is why line caps, the fill rule and clips are put back after use.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "game/art_parts.h"

namespace fr::art::parts {
namespace {

void lamp_socket(cairo_t* cr) {
  // the chrome frame only: the print on the cabinet shows through the lens
  cairo_pattern_t* rim = cairo_pattern_create_linear(-22, -22, 22, 22);
  stop(rim, 0, hex(0xf4f4f4));
  stop(rim, 0.5, hex(0x8a8f98));
  stop(rim, 1, hex(0x2a2d33));
  rrect(cr, -27, -25, 54, 50, 11);
  rrect(cr, -22, -20, 44, 40, 8);
  // Both rectangles are in one path, and the even-odd rule leaves the inner one empty: a frame 5
  // units wide, from 27 to 22 across and from 25 to 20 down. The rule stays in the context until
  // it is changed, so it goes back to winding for the shapes drawn later.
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
  // The small inner circle lies up and left of the centre, which moves the hot spot there. Alpha
  // runs from a0 through the mean to a1: a steady lamp passes 0.2 and 0.7, so the glass is at 0.45
  // halfway and hides more of the print towards the edge.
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
  // The lines run at 45 degrees and cross y = 0 at i * 8, from -48 to 48. At the lens's top and
  // bottom, 20 units away, they have shifted by 20, so this range still reaches the corners at 22;
  // the clip cuts off the rest.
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

// One closed path goes over the fingertip, down the knuckles on the right, round the fist and back
// up the left side. The save and restore keep the tilt and the round joins from leaking into the
// caller's drawing.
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

}  // namespace

// ---- Lamps ----
void lamp(cairo_t* cr, int frame) {
  // Frame 0 is the unlit lamp: no glow, and dark glass that is clearer in the middle, so the print
  // stays faintly visible.
  if (frame <= 0) {
    lens(cr, hex(0x140e1e), 0, 0.68, 0.85);
    facets(cr, 0.06);
    lamp_socket(cr);
    return;
  }
  // Frames 1 to 8 are the steady light of groups 1 to 8. From 9 on, each group has five flashing
  // frames: frame 17 gives 8 / 5 + 1 = group 2 and 8 % 5 = phase 3. Frame 48 is the last phase of
  // group 8; a higher one would ask for a ninth colour.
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
  // The burst turns by 9 degrees a phase, from 0 to 36, while its reach and strength follow the
  // pulse.
  rays(cr, 8, 14, 34 + 6 * k, phase * kPi / 20, lighter(c, 0.6), 0.55 * k, 0.12);
  lens(cr, lighter(c, 0.25 * k), 1.0, 0.15, 0.75);
  // This white glow comes after the lens so that it brightens the glass itself; the coloured one
  // above lies behind it.
  glow(cr, 0, 0, 0, 18 + 4 * k, {1, 1, 1}, 0.35 + 0.35 * k);
  facets(cr, 0.15);
  lamp_socket(cr);
}

// ---- The sun figure ----

void sun(cairo_t* cr, int frame) {
  if (frame == 0) frame = 1;
  // Frames 1 and 2 are the plain and the hover sun in the same pose, k = 0. Frames 3 to 7 animate
  // the plain sun with k = 1 to 5, and those from 8 on the hover sun, again from k = 1, so frame 8
  // has the pose of frame 3 in hover colours.
  const bool hover = frame == 2 || frame >= 8;
  const int k = hover ? (frame == 2 ? 0 : frame - 7) : (frame == 1 ? 0 : frame - 2);
  const C core = hover ? hex(0xffe860) : hex(0xffc928);
  if (hover) glow(cr, 0, 0, 20, 46, hex(0xfff3a0), 0.8);
  // flame-like rays that shimmer from frame to frame
  for (int i = 0; i < 16; ++i) {
    // The 16 rays stand about 0.39 radians apart and are 0.34 wide at the base, so neighbours
    // don't touch. Their bases lie at radius 24, under the ball of radius 27 painted afterwards.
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
    // On hover the right eye becomes a closed, curved line: the sun winks.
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
      // Restoring the scale before the fill doesn't change the path, because Cairo transforms
      // points as they are added and doesn't save the path with the state.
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
    // Bit i of the frame's pattern lights bulb i from the left: 0x55 in frame 1 lights bulbs 0, 2,
    // 4 and 6. The table has nine entries, so frame may be at most 8.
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
    // The glow is round, so it is squashed to the button's proportions: at 92 by 56 its outer
    // radius is 57 across and about 35 down.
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
  // The gloss covers a little over the top third of the button, and its own gradient fades out
  // downwards.
  rrect(cr, -w / 2 + 8, -h / 2 + 6, w - 16, h * 0.36, h * 0.16);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, -h / 2 + 6, 0, -h / 2 + 6 + h * 0.36);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0.05);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  text(cr, label, size, 0, 1, lit ? C{1, 1, 0.92} : C{1, 1, 1}, darker(base, 0.6), size * 0.18,
       true, true);
}

// ---- Intro pointer: a gloved hand and five hints ----
void intro(cairo_t* cr, int frame) {
  cairo_save(cr);
  cairo_translate(cr, 6, 8);
  hand(cr);
  cairo_restore(cr);
  if (frame == 0) return;
  const std::string_view hint = intro_hint(frame);
  // The size is raised where the display's scale would make the hint too small, and the balloon is
  // then measured at that size, so the box grows with its text.
  const double size = readable(kHintSize, px_per_unit(cr));
  const Label e = measure(hint, size, 0, kHintY);
  const double w = e.x1 - e.x0 + 16, h = std::max(22.0, e.y1 - e.y0 + 12), by = kHintY;
  rrect(cr, -w / 2, by - h / 2, w, h, 9);
  // The tail starts 1 unit above the balloon's bottom edge, so the two shapes overlap and fill
  // without a gap.
  cairo_move_to(cr, -5, by + h / 2 - 1);
  cairo_line_to(cr, 2, by + h / 2 + 7);
  cairo_line_to(cr, 6, by + h / 2 - 1);
  cairo_close_path(cr);
  set(cr, hex(0xfff59d));
  cairo_fill_preserve(cr);
  outline(cr, 1.6, hex(0x3a2a00));
  text(cr, hint, size, 0, by, hex(0x5a1500), {}, 0);
}

// Frames outside 1 to 5 get an empty hint instead of an index beyond the table.
std::string_view intro_hint(int frame) {
  static constexpr std::string_view kHints[6] = {"",         "WELCOME!",   "LIGHT RING",
                                                 "BONUS x2", "HOLD = BET", "KEYS BET TOO"};
  return frame > 0 && frame < 6 ? kHints[frame] : "";
}

}  // namespace fr::art::parts
