// lenhve: draws the board's text each frame, in a fixed order, from the current values only. The
// operator's texts have their places in that order; they check the display mode themselves.

#include "display/board_text.h"

#include "operator/operator.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr unsigned kRed = 255;
constexpr unsigned kDarkBlue = 8388608;
constexpr unsigned kBlue = 16711680;
constexpr unsigned kGreen = 65280;

class BoardText final : public Object {
 public:
  void on_draw(Machine& m) override {
    const Store& s = m.s;
    DrawList& d = m.engine.draw();

    d.text(Font::board, 25, 18, kRed, "      SD:   ", s.sotien);
    draw_operator_panel(m);

    d.text(Font::board, 48, 240, kRed, "SD1:   ", s.sotien1);
    d.text(Font::board, 48, 416, kRed, "SD2:   ", s.sotien2);
    d.text(Font::board, 48, 592, kRed, "SD3:   ", s.sotien3);

    d.text(Font::board, 48, 288, kDarkBlue, "ST1:   ", s.diemtrung1);
    d.text(Font::board, 48, 464, kDarkBlue, "ST2:   ", s.diemtrung2);
    d.text(Font::board, 48, 640, kDarkBlue, "ST3:   ", s.diemtrung3);

    draw_run_counters(m);

    for (int q : {9, 21}) {
      const SquareInfo& sq = square(q);
      d.text(Font::board, sq.label_at.x, sq.label_at.y, kBlue, sq.label);
    }

    // The active seat's bets (vd0 ... vd23), not the table totals.
    for (int q : kBettableSquares) {
      const SquareInfo& sq = square(q);
      d.text(Font::board, sq.label_at.x, sq.label_at.y, kRed, sq.label,
             s.vd_n[static_cast<std::size_t>(q)]);
    }

    d.text(Font::board, 25, 42, kGreen, "SDT:", s.thangbas);
    draw_statistics(m);

    if (s.bamchuot == 8) d.text(Font::second, 940, 416, kRed, "  ", s.bamchuot1);
  }
};

}  // namespace

std::unique_ptr<Object> make_board_text() { return make_object<BoardText>(); }

}  // namespace fr
