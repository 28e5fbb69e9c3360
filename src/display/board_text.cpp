// The board text: drawn each frame, in a fixed order, from the current values only. The operator's
// texts have their places in that order; they check the display mode themselves.

#include "display/board_text.h"

#include "operator/operator.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr unsigned kRed = 255;
constexpr unsigned kDarkBlue = 8388608;
constexpr unsigned kBlue = 16711680;
constexpr unsigned kGreen = 65280;

// The cabinet's own messages, only while they hold: a jammed coin slot on its seat's panel, an
// open door over the ring's field.
void draw_cabinet_inputs(Machine& m) {
  DrawList& d = m.engine.draw();
  for (int seat = 0; seat < 3; ++seat)
    if (m.cabinet.slots[static_cast<std::size_t>(seat)].jammed)
      d.text(Font::board, 48, 316 + 176.0 * seat, kRed, "COIN JAM");
  if (m.cabinet.door_open) d.text(Font::second, 440, 330, kRed, "DOOR OPEN");
  if (m.program_locked) {
    d.text(Font::second, 340, 280, kRed, "PROGRAM CHECK FAILED");
    d.text(Font::board, 340, 306, kRed, m.program_fault);
  }
}

class BoardText final : public Object {
 public:
  void on_draw(Machine& m) override {
    const Store& s = m.s;
    DrawList& d = m.engine.draw();

    d.text(Font::board, 25, 18, kRed, "      SD:   ", s.credits_total);
    draw_operator_panel(m);

    d.text(Font::board, 48, 240, kRed, "SD1:   ", s.seats[0].credits);
    d.text(Font::board, 48, 416, kRed, "SD2:   ", s.seats[1].credits);
    d.text(Font::board, 48, 592, kRed, "SD3:   ", s.seats[2].credits);

    d.text(Font::board, 48, 288, kDarkBlue, "ST1:   ", s.seats[0].won_points);
    d.text(Font::board, 48, 464, kDarkBlue, "ST2:   ", s.seats[1].won_points);
    d.text(Font::board, 48, 640, kDarkBlue, "ST3:   ", s.seats[2].won_points);

    draw_run_counters(m);

    for (int q : {9, 21}) {
      const SquareInfo& sq = square(q);
      d.text(Font::board, sq.label_at.x, sq.label_at.y, kBlue, sq.label);
    }

    // The active seat's bets (vd0 ... vd23), not the table totals.
    for (int q : kBettableSquares) {
      const SquareInfo& sq = square(q);
      d.text(Font::board, sq.label_at.x, sq.label_at.y, kRed, sq.label,
             s.active_seat_stakes[static_cast<std::size_t>(q)]);
    }

    d.text(Font::board, 25, 42, kGreen, "SDT:", s.won_points_total);
    draw_statistics(m);

    if (s.top_up_stage == 8) d.text(Font::second, 940, 416, kRed, "  ", s.top_up_seat);
    draw_cabinet_inputs(m);
    if (m.out_of_service) d.text(Font::second, 400, 416, kRed, "OUT OF SERVICE");
  }
};

}  // namespace

std::unique_ptr<Object> make_board_text() { return make_object<BoardText>(); }

}  // namespace fr
