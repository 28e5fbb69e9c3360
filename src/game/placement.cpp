#include "game/placement.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "state/board_assets.h"

namespace fr::sdl {
namespace {

// The ring's centre and how much tighter it is drawn: room for the badges outside the lamps.
constexpr double kRingX = 510, kRingY = 425;
constexpr double kRingKx = 220.0 / 240, kRingKy = 205.0 / 225;

bool is_badge(PictureId p) { return p >= pic::pomelo1 && p <= pic::trophy2; }

int picture_layer(PictureId p) {
  switch (p) {
    case pic::sun:
    case pic::sweeper:
    case pic::character1:
    case pic::character2:
    case pic::character3:
    case pic::grape2:
      return 1;
    case pic::intro_pointer:
    case pic::top_up_marker:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

double picture_factor(PictureId p) {
  if (is_badge(p)) return 0.68;
  switch (p) {
    case pic::lamp:
      return 0.8;
    // The controls are as large as the deck's gaps between the statistics column's lines allow
    // (START between the lines at 440 and 500, COLLECT between 575 and 640), so that their
    // labels read at 800 by 600.
    case pic::cl:
      return 0.66;
    case pic::collect_button:
      return 0.8;
    default:
      return 1;
  }
}

std::string machine_message(const DrawCommand& c, const DrawCommand* previous) {
  if (c.kind != DrawCommand::Kind::text || c.has_value) return {};
  const std::string t(c.label);
  if (t == "DOOR OPEN" || t == "PROGRAM CHECK FAILED" || t == "OUT OF SERVICE") return t;
  // A jam names its seat by the panel it is drawn on.
  if (t == "COIN JAM" && c.x == 48) {
    const int seat = static_cast<int>(std::lround((c.y - 316) / 176)) + 1;
    return "COIN JAM\nin seat " + std::to_string(std::clamp(seat, 1, 3)) + "'s slot";
  }
  // The failed program's name, drawn right after its heading.
  if (previous && previous->kind == DrawCommand::Kind::text &&
      previous->label == "PROGRAM CHECK FAILED")
    return t;
  return {};
}

Box seat_panel(int seat) {
  const double y = 218 + 176.0 * seat;
  return {14, y - 26, 190, y + 102};
}

bool is_centre_picture(PictureId p) {
  return p >= pic::square_picture0 && p < pic::square_picture0 + 22;
}

void drawn_lamp_point(double x, double y, double& dx, double& dy) {
  dx = kRingX + (x - kRingX) * kRingKx;
  dy = kRingY + (y - kRingY) * kRingKy;
}

Placed place(PictureId p, double x, double y) {
  const double k = picture_factor(p);
  if (p == pic::lamp) {
    Placed r{x, y, k};
    drawn_lamp_point(x, y, r.x, r.y);
    return r;
  }
  // The top row's badges lean up, away from their lamps, as the other sides' already stand off.
  if (is_badge(p)) return {x, std::abs(y - 180) < 1 ? y - 3 : y, k};
  // The controls keep to the deck's right, clear of the statistics column's lines, and inside
  // its border with their wells.
  if (p == pic::cl) return {x + 10, y + 9, k};
  if (p == pic::collect_button) return {x + 3, y + 7, k};
  return {x, y, k};
}

Box picture_box(const Assets& a, PictureId p, double x, double y) {
  const PictureInfo& pi = a.pictures[static_cast<std::size_t>(p)];
  const Placed d = place(p, x, y);
  return {d.x - pi.w * d.k / 2, d.y - pi.h * d.k / 2, d.x + pi.w * d.k / 2, d.y + pi.h * d.k / 2};
}

bool is_panel_rect(const DrawCommand& c) {
  return c.kind == DrawCommand::Kind::rect && c.x == 790 && c.y == 10;
}
bool is_panel_text(const DrawCommand& c) {
  return c.kind == DrawCommand::Kind::text && c.x == 800 && c.y >= 10 &&
         c.y <= 175;  // the panel's lines and its warning line
}
bool is_column_text(const DrawCommand& c) {
  return c.kind == DrawCommand::Kind::text && c.x == 900 && c.y >= 400 && c.y <= 655;
}

std::vector<std::size_t> drawing_order(const std::vector<DrawCommand>& commands) {
  std::vector<std::size_t> order;
  order.reserve(commands.size());
  std::size_t pictures = 0;
  while (pictures < commands.size() && commands[pictures].kind == DrawCommand::Kind::picture)
    ++pictures;
  for (int layer = 0; layer < 3; ++layer)
    for (std::size_t i = 0; i < pictures; ++i)
      if (picture_layer(commands[i].picture) == layer) order.push_back(i);
  std::vector<std::size_t> panel;
  for (std::size_t i = pictures; i < commands.size(); ++i)
    (is_panel_rect(commands[i]) || is_panel_text(commands[i]) ? panel : order).push_back(i);
  order.insert(order.end(), panel.begin(), panel.end());
  return order;
}

std::string element_kind(const Assets& a, const DrawCommand& c) {
  switch (c.kind) {
    case DrawCommand::Kind::picture: {
      const PictureId p = c.picture;
      if (p == pic::lamp) return "lamp";
      if (is_badge(p)) return "badge";
      if (p == pic::cl) return "start";
      if (p == pic::collect_button) return "collect";
      if (p == pic::exit_button) return "exit";
      if (p == pic::seat_lamp) return "seat-lamp";
      (void)a;
      return "";
    }
    case DrawCommand::Kind::rect:
      return is_panel_rect(c) ? "panel" : "";
    case DrawCommand::Kind::text:
      if (is_panel_text(c)) return "panel-text";
      if (is_column_text(c)) return "column-text";
      if (c.y <= 42 && c.x == 25) return "total";
      if (c.x == 48) return "seat-text";
      if (c.y == 100 && c.x >= 200 && c.x <= 400 && c.label.empty()) return "counter";
      if (c.font == Font::second) return "top-up-seat";
      if (c.font == Font::board) return "label";
      return "";
  }
  return "";
}

}  // namespace fr::sdl
