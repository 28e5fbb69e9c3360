#pragma once
// The machine's art, drawn with Cairo in logical board units. Every picture frame is drawn centred
// on (0, 0) inside its bounding box plus a margin for glows and shadows; the atlas renders them at
// the display's scale.

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/assets.h"

namespace fr::art {

// The smallest text the game writes, in pixels of the display: every label reads at any size.
constexpr double kMinTextPx = 11;
// The font size a text of `size` units is written at where a unit is `px_per_unit` pixels: its
// own, or larger where that would be under the minimum.
double readable(double size, double px_per_unit);
// The pixels that one unit of cairo's current drawing takes (its transformation's scale).
double px_per_unit(cairo_t* cr);

// A text the art writes: its words, its box and its font size, in the units it is drawn in (the
// cabinet's in board units, a picture's in the picture's own, about its centre).
struct Label {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double size = 0;
};
// The cabinet's texts and each picture frame's, where a unit is `px_per_unit` pixels.
std::vector<Label> cabinet_labels(double px_per_unit);
std::vector<Label> picture_labels(PictureId p, int frame, double px_per_unit);

// Extra room around a picture's bounding box, in board units, that its drawing may use.
double margin(PictureId p);

// Draws one frame of a picture centred on the origin (cairo already scaled to board units).
void draw_frame(cairo_t* cr, PictureId p, int frame);

// Draws the cabinet behind the board for the board region [x0, x0 + w) x [y0, y0 + h): the
// lacquered body, the marquee area, the seat panels at the left, the ring track and the centre
// screen. The 1024 by 768 board is the cabinet's face; anything beyond it is the cabinet's sides.
void draw_cabinet(cairo_t* cr, double x0, double y0, double w, double h);

// Adds a closed rectangle with rounded corners of radius r (at most half the shorter side) to the
// current path, as a sub-path of its own.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r);

// Writes a surface to a PNG file, then destroys the surface; false with the reason in error.
bool write_png_and_destroy(cairo_surface_t* s, const std::string& file, std::string& error);

}  // namespace fr::art
