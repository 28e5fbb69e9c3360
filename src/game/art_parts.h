#pragma once
// What the art's source files share: the drawing primitives and the routine of every picture.
// Internal to src/game; the rest of the game draws through art.h.

#include <cairo.h>

#include <array>
#include <string_view>

#include "game/art.h"
#include "platform/assets.h"

namespace fr::art::parts {

inline constexpr double kPi = 3.14159265358979323846;

struct C {
  double r, g, b;
};

constexpr C hex(unsigned v) {
  return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}
C mix(C a, C b, double t);
C lighter(C c, double t);
C darker(C c, double t);

void set(cairo_t* cr, C c, double a = 1);
void stop(cairo_pattern_t* p, double at, C c, double a = 1);
void rrect(cairo_t* cr, double x, double y, double w, double h, double r);
void circle(cairo_t* cr, double x, double y, double r);
// A lit-from-the-top-left gradient over the current path's area around (cx, cy).
void fill_shaded(cairo_t* cr, double cx, double cy, double r, C base, bool preserve = false);
void sphere(cairo_t* cr, double x, double y, double r, C base);
void highlight(cairo_t* cr, double x, double y, double rx, double ry, double a = 0.55);
void glow(cairo_t* cr, double x, double y, double r0, double r1, C c, double a);
void outline(cairo_t* cr, double w, C c, double a = 1);
// A text centred on (cx, cy), at `size` or the size that keeps it readable at the current scale.
void text(cairo_t* cr, std::string_view s, double size, double cx, double cy, C fill, C edge,
          double edge_w, bool bold = true, bool condensed = false);
// The box `text` fills with its ink, at exactly `size`.
Label measure(std::string_view s, double size, double cx, double cy, bool bold = true,
              bool condensed = false);
void leaf(cairo_t* cr, double x, double y, double len, double angle, C c = hex(0x43a047));
void stem(cairo_t* cr, double x0, double y0, double x1, double y1, double w);
void star_path(cairo_t* cr, double ro, double ri, double rot);
void rays(cairo_t* cr, int n, double r0, double r1, double rot, C c, double a, double width);

// The eight lamp colours, one per lamp picture group.
inline constexpr std::array<C, 8> kGroup{{hex(0xff3030), hex(0xff9410), hex(0xffe030),
                                          hex(0x40f050), hex(0x20e0ff), hex(0x3a78ff),
                                          hex(0xb050ff), hex(0xff40d0)}};

// A fruit fitting a circle of radius r around the origin.
using FruitFn = void (*)(cairo_t*, double);
// The fruit a button name ("buoi1", "cup2", ...) shows; the trophy for any other.
FruitFn fruit_of(std::string_view button);

// The pictures, each centred on the origin.
void fruit_button(cairo_t* cr, std::string_view name, int frame);
void square_picture(cairo_t* cr, PictureId p);
// The square a centre picture shows.
int square_of_picture(PictureId p);
void lamp(cairo_t* cr, int frame);
void sun(cairo_t* cr, int frame);
void seat_lamp(cairo_t* cr, int frame);
void push_button(cairo_t* cr, double w, double h, C base, std::string_view label, bool lit,
                 double size);
void intro(cairo_t* cr, int frame);
// The hint an intro pointer's frame shows (none on frame 0), above the hand.
std::string_view intro_hint(int frame);
constexpr double kHintY = -38, kHintSize = 12;
// A centre picture's multiplier: centred this far right of the picture's middle, at one size for
// every multiplier, the one that fits the widest ("x100") beside the fruit.
constexpr double kMultiplierX = 32;
double multiplier_size();
void sweeper(cairo_t* cr);
void lion(cairo_t* cr);
void frog(cairo_t* cr);
void robot(cairo_t* cr);
void marker(cairo_t* cr);
void marquee(cairo_t* cr);
void lantern(cairo_t* cr);
void airship(cairo_t* cr);

}  // namespace fr::art::parts
