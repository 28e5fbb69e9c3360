#pragma once
// Where the front end draws what the draw list names. Object positions are the machine's; the
// size at which a picture is drawn, its anchoring on its object's point and the drawing order are
// the front end's, and chosen here so that nothing covers what a player must see: the fruit
// badges stay off their lamps, the controls stay clear of the operator's statistics column, the
// operator panel lies above the bet labels.

#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/draw.h"

namespace fr::sdl {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool inside(const Box& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
};

// A picture as drawn: its centre and the factor on its size in the picture table.
struct Placed {
  double x, y, k;
};
Placed place(PictureId p, double x, double y);
// The drawn box of a picture (without its glow margin).
Box picture_box(const Assets& a, PictureId p, double x, double y);
// The lamp point of a square as drawn (the ring is drawn a little tighter than the lamp points).
void drawn_lamp_point(double x, double y, double& dx, double& dy);
// The factor on a picture's size: the atlas draws it at that size.
double picture_factor(PictureId p);

// The board region the window shows besides the view: the board and a rim round it, so that
// labels at the board's edge never sit on the cabinet's trim.
constexpr double kRim = 12;

// The cabinet's fixed parts that the layout check holds the board's elements to: the centre
// picture's gold frame, the control deck at the right and the seats' panels at the left.
constexpr Box kCentreFrame{452, 390, 618, 516};
// The deck holds the controls and, in the operator modes, the statistics column (x 900, y 400 to
// 672): wide and deep enough for its longest lines.
constexpr Box kControlDeck{894, 232, 1024, 682};
// Inside the centre frame: where the machine's own messages are written (coin jam, door open,
// program check, out of service, play stopped), over whatever the centre shows.
constexpr Box kMessageBox{461, 399, 609, 507};
Box seat_panel(int seat);  // seat 0 to 2
bool is_centre_picture(PictureId p);
// The band inside the centre frame under the multiplier, where the win banners lie.
constexpr Box kWinBand{461, 475, 609, 507};

// On a tall display the board stands at the top and the room below the face's trim holds the
// history strip and the pay table, where it is at least this high.
constexpr double kRoomBelowTop = 800, kRoomBelowNeeded = 420;

// The machine's own messages in the draw list (not the rules' texts): what the message box says
// for a command (a heading, and after a line break a detail), or empty for any other command.
// `previous` is the command before it.
std::string machine_message(const DrawCommand& c, const DrawCommand* previous);

// The operator panel's rectangle and its texts, and the statistics column.
bool is_panel_rect(const DrawCommand& c);
bool is_panel_text(const DrawCommand& c);
bool is_column_text(const DrawCommand& c);

// The order in which the commands are drawn: the board's pictures first (the flying figures and
// the intro pointer above the fixed ones), then the texts as listed, the operator panel last.
std::vector<std::size_t> drawing_order(const std::vector<DrawCommand>& commands);

// The kind of a drawn element that the layout check knows, or empty for one it ignores
// (decorations, flying figures, the intro pointer).
std::string element_kind(const Assets& a, const DrawCommand& c);

}  // namespace fr::sdl
