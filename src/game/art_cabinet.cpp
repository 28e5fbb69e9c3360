#include <algorithm>
#include <cmath>
#include <string>

#include "game/art.h"
#include "game/art_parts.h"
#include "game/placement.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr::art {
namespace {

using namespace parts;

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

// The cabinet's sides beyond the board's face: dark lacquer with chrome pinstripes.
void sides(cairo_t* cr, double x0, double y0, double w, double h) {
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
}

// The face: a deep purple field with a gold trim, a rim wider than the board so that the texts at
// the board's edges stay on the face.
void face(cairo_t* cr) {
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
}

// Top-left the totals window; the seat panels at the left edge, seat 1 at the top.
void seat_panels(cairo_t* cr) {
  panel(cr, 14, 12, 206, 56, 10, hex(0x08040e), hex(0x1a1028), hex(0xd4a017));
  for (int seat = 0; seat < 3; ++seat) {
    const double y = 218 + 176.0 * seat;
    panel(cr, 14, y - 26, 176, 128, 12, hex(0x2a1030), hex(0x10061a), hex(0xb08a2a));
    rrect(cr, 24, y + 18, 156, 26, 6);
    set(cr, hex(0x05020a));
    cairo_fill(cr);
    rrect(cr, 24, y + 66, 156, 26, 6);
    set(cr, hex(0x05020a));
    cairo_fill(cr);
    circle(cr, 30, y - 10, 11);
    fill_shaded(cr, 30, y - 10, 11, hex(0xd4a017));
    text(cr, std::string(1, static_cast<char>('1' + seat)), 12, 30, y - 10, hex(0x3a1a00), {}, 0);
  }
}

// A lamp's socket and the square's print under it, lit from behind by its lamp.
void square_socket(cairo_t* cr, int s) {
  Point p = square(s).lamp;
  sdl::drawn_lamp_point(p.x, p.y, p.x, p.y);
  cairo_save(cr);
  cairo_translate(cr, p.x, p.y);
  cairo_scale(cr, sdl::picture_factor(pic::lamp), sdl::picture_factor(pic::lamp));
  socket_ring(cr, 0, 0);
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

// The ring track with a socket under every lamp. The ring is drawn a little tighter than the lamp
// points (see placement.h): the track follows it.
void ring_track(cairo_t* cr) {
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
  for (int s = 0; s < kSquares; ++s) square_socket(cr, s);
}

// The inner field and the centre screen.
void centre_screen(cairo_t* cr) {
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
}

// A bonus square's plate beside its lamp, outside the ring: large enough for its word at the
// readable size, clear of the lamp and of the "x2" label under it.
struct BonusPlate {
  double x0, y0, w, h;
  Label label;
};
BonusPlate bonus_plate(int s, double ppu) {
  Point p = square(s).lamp;
  sdl::drawn_lamp_point(p.x, p.y, p.x, p.y);
  const Label l = measure("BONUS", readable(8, ppu), 0, 0);
  const double w = std::max(44.0, l.x1 - l.x0 + 12), h = std::max(28.0, l.y1 - l.y0 + 14);
  const double cx = p.x + (s == 9 ? 1 : -1) * (26 + w / 2), cy = p.y - 4;
  return {cx - w / 2, cy - h / 2, w, h, measure("BONUS", l.size, cx, cy)};
}

void bonus_plates(cairo_t* cr) {
  for (int s : {9, 21}) {
    const BonusPlate b = bonus_plate(s, px_per_unit(cr));
    panel(cr, b.x0, b.y0, b.w, b.h, 8, hex(0x1a3a9a), hex(0x081a50), hex(0x8ab0ff));
    text(cr, "BONUS", b.label.size, b.x0 + b.w / 2, b.y0 + b.h / 2, hex(0xe8f0ff), {}, 0);
  }
}

// The control deck at the right, with the controls' wells where placement.h draws the buttons.
void control_deck(cairo_t* cr) {
  const sdl::Box deck = sdl::kControlDeck;
  panel(cr, deck.x0, deck.y0, deck.w(), deck.h(), 14, hex(0x2a1030), hex(0x10061a), hex(0xb08a2a));
  // The wells a few units round the plates as placement.h draws them (92 by 56 pictures).
  for (const sdl::Placed d :
       {sdl::place(pic::cl, 976, 470), sdl::place(pic::collect_button, 976, 610)}) {
    const double w = 92 * d.k + 8, h = 56 * d.k + 8;
    rrect(cr, d.x - w / 2, d.y - h / 2, w, h, 9);
    set(cr, hex(0x05020a), 0.8);
    cairo_fill(cr);
  }
}

}  // namespace

std::vector<Label> cabinet_labels(double ppu) {
  std::vector<Label> v;
  for (int seat = 0; seat < 3; ++seat)
    v.push_back(measure(std::string(1, static_cast<char>('1' + seat)), readable(12, ppu), 30,
                        218 + 176.0 * seat - 10));
  for (int s : {9, 21}) {
    v.push_back(bonus_plate(s, ppu).label);
    // the print on the bonus lamp's socket, drawn at the lamp's factor
    Point p = square(s).lamp;
    sdl::drawn_lamp_point(p.x, p.y, p.x, p.y);
    const double k = sdl::picture_factor(pic::lamp);
    v.push_back(measure("x2", readable(10 * k, ppu), p.x, p.y + 2 * k));
  }
  return v;
}

// Below the face on a tall display: a second face for the history strip and the pay table, down
// to the region's bottom.
void lower_face(cairo_t* cr, double y0, double y1) {
  rrect(cr, -10, y0, 1044, y1 - y0, 18);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  stop(p, 0, hex(0x1c0c3c));
  stop(p, 1, hex(0x0a0418));
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  outline(cr, 4, hex(0xd4a017));
}

void draw_cabinet(cairo_t* cr, double x0, double y0, double w, double h) {
  sides(cr, x0, y0, w, h);
  if (y0 + h - sdl::kRoomBelowTop >= sdl::kRoomBelowNeeded - 12)
    lower_face(cr, sdl::kRoomBelowTop - 6, y0 + h - 8);
  face(cr);
  seat_panels(cr);
  ring_track(cr);
  centre_screen(cr);
  bonus_plates(cr);
  control_deck(cr);
}

}  // namespace fr::art
