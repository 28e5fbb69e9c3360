/*
 * Draws the game's pictures with cairo by looking each one up in a table of routines, and tells
 * callers how much margin and which text labels a picture has. draw_frame() and margin() go
 * through the same table, while the labels are worked out separately from the plates, the intro
 * hint and the board squares. The last two functions are general helpers that save a surface as
 * PNG and trace a rounded rectangle.
 */
#include "game/art.h"

#include <algorithm>
#include <array>
#include <string>

#include "game/art_parts.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr::art {
namespace {

using namespace parts;

// Which routine draws a picture, and the room around its bounding box that it may use. A row
// covers the pictures first..last; a picture no row covers draws nothing, with the default margin.
struct PictureRoutine {
  PictureId first, last;
  double margin;
  void (*draw)(cairo_t* cr, PictureId p, int frame);
};

constexpr double kDefaultMargin = 4;

// The control plates: their picture, cap size, colour and label (condensed, at its size or the
// readable one).
struct Plate {
  PictureId p;
  double w, h;
  unsigned colour;
  std::string_view label;
  double size;
};
constexpr Plate kPlates[] = {
    {pic::collect_button, 88, 52, 0xe07800, "COLLECT", 15},
    {pic::cl, 88, 52, 0x1e9e3a, "START", 18},
    {pic::exit_button, 62, 32, 0xb71c1c, "EXIT", 13},
};

// Null for a picture that is no plate; picture_labels() uses this as its test.
const Plate* plate_of(PictureId p) {
  for (const Plate& k : kPlates)
    if (k.p == p) return &k;
  return nullptr;
}

void plate(cairo_t* cr, PictureId p, int frame) {
  // The result is used unchecked, so a table row may name this routine only for a picture listed
  // in kPlates. Frame 1 is passed on as a flag to push_button, and other frames are drawn alike.
  const Plate& k = *plate_of(p);
  push_button(cr, k.w, k.h, hex(k.colour), k.label, frame == 1, k.size);
}

// The size is written out and must grow with the rows; a number too large would add empty rows
// whose draw pointer is null.
const std::array<PictureRoutine, 17> kRoutines{{
    {pic::pomelo1, pic::trophy2, 8,
     [](cairo_t* cr, PictureId p, int frame) {
       fruit_button(cr, game_assets().pictures[static_cast<std::size_t>(p)].name, frame);
     }},
    {pic::square_picture0, pic::square_picture23, kDefaultMargin,
     [](cairo_t* cr, PictureId p, int) { square_picture(cr, p); }},
    {pic::lamp, pic::lamp, 16, [](cairo_t* cr, PictureId, int frame) { lamp(cr, frame); }},
    {pic::sun, pic::sun, 8, [](cairo_t* cr, PictureId, int frame) { sun(cr, frame); }},
    {pic::seat_lamp, pic::seat_lamp, 6,
     [](cairo_t* cr, PictureId, int frame) { seat_lamp(cr, frame); }},
    {pic::collect_button, pic::collect_button, 10, plate},
    {pic::cl, pic::cl, 10, plate},
    {pic::exit_button, pic::exit_button, 10, plate},
    {pic::intro_pointer, pic::intro_pointer, 44,
     [](cairo_t* cr, PictureId, int frame) { intro(cr, frame); }},
    {pic::sweeper, pic::sweeper, 6, [](cairo_t* cr, PictureId, int) { sweeper(cr); }},
    {pic::character1, pic::character1, kDefaultMargin,
     [](cairo_t* cr, PictureId, int) { lion(cr); }},
    {pic::character2, pic::character2, kDefaultMargin,
     [](cairo_t* cr, PictureId, int) { frog(cr); }},
    {pic::character3, pic::character3, kDefaultMargin,
     [](cairo_t* cr, PictureId, int) { robot(cr); }},
    {pic::top_up_marker, pic::top_up_marker, kDefaultMargin,
     [](cairo_t* cr, PictureId, int) { marker(cr); }},
    {pic::wall_decoration, pic::wall_decoration, 6,
     [](cairo_t* cr, PictureId, int) { marquee(cr); }},
    {pic::path_decoration, pic::path_decoration, 6,
     [](cairo_t* cr, PictureId, int) { lantern(cr); }},
    {pic::drifting_decoration, pic::drifting_decoration, 6,
     [](cairo_t* cr, PictureId, int) { airship(cr); }},
}};

const PictureRoutine* routine_of(PictureId p) {
  // Ranges compare the ids by value, so the pictures of one row must stay together in PictureId;
  // where ranges overlap, the first row wins.
  for (const PictureRoutine& r : kRoutines)
    if (p >= r.first && p <= r.last) return &r;
  return nullptr;
}

}  // namespace

double margin(PictureId p) {
  const PictureRoutine* r = routine_of(p);
  return r ? r->margin : kDefaultMargin;
}

std::vector<Label> picture_labels(PictureId p, int frame, double ppu) {
  // The sizes go through readable() with ppu, so the measured label depends on the scale. Pictures
  // outside the three cases, and intro frames without a hint, give an empty list.
  if (const Plate* k = plate_of(p))
    return {measure(k->label, readable(k->size, ppu), 0, 1, true, true)};
  if (p == pic::intro_pointer && !intro_hint(frame).empty())
    return {measure(intro_hint(frame), readable(kHintSize, ppu), 0, kHintY)};
  if (p >= pic::square_picture0 && p <= pic::square_picture23) {
    const std::string_view label = square(square_of_picture(p)).label;
    // Only the part before a colon is measured: "x2:a" would give "x2". Without a colon find()
    // returns npos and the whole label is kept.
    return {measure(label.substr(0, label.find(':')), multiplier_size(), kMultiplierX, 0)};
  }
  return {};
}

void draw_frame(cairo_t* cr, PictureId p, int frame) {
  // Transforms, colours and clips set by a routine end with the restore, so the next picture
  // starts from the caller's state. The current path is not part of what cairo saves.
  cairo_save(cr);
  if (const PictureRoutine* r = routine_of(p)) r->draw(cr, p, frame);
  cairo_restore(cr);
}

bool write_png_and_destroy(cairo_surface_t* s, const std::string& file, std::string& error) {
  // Takes over the surface: it is released whether or not the write succeeds, so the caller must
  // not use it afterwards. The status is kept first, since the message needs it.
  const cairo_status_t st = cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + file + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Limits the radius to half the shorter side: for 40 by 10 a radius of 8 becomes 5, and the ends
  // are half circles.
  r = std::min(r, std::min(w, h) / 2);
  // Starts without a current point, so that no line runs in from earlier drawing. The four arcs go
  // from the top right round to the top left, cairo joining them with the straight sides; filling
  // or stroking is left to the caller.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

}  // namespace fr::art
