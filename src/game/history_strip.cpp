// The history strip: the last stop squares as small pictures inside the ring, below the centre
// screen, where nothing of the board is drawn.

#include "game/layers.h"
#include "game/screen.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr::sdl {

void HistoryStrip::observe(const BoardFacts& f) {
  if (f.phase == 3 && last_phase_ != 3 && f.stop >= 0) {
    squares_.push_front(f.stop);
    if (squares_.size() > kLength) squares_.pop_back();
  }
  last_phase_ = f.phase;
}

void HistoryStrip::draw(Screen& s) const {
  if (squares_.empty()) return;
  if (const double top = s.room_below()) {
    draw_below(s, top);
    return;
  }
  constexpr double kStep = 27, kSize = 23, kY = 566;
  const double x0 = 512 - kStep * kLength / 2;
  const Box strip{x0 - 4, kY - 15, x0 + kStep * kLength + 4, kY + 15};
  s.fill(strip, 0x0a0418, 190);
  s.note("history", "", strip);
  for (std::size_t i = 0; i < squares_.size(); ++i) {
    const double x = x0 + kStep * (static_cast<double>(i) + 0.5);
    const int sq = squares_[i];
    if (is_bonus_square(sq)) {
      s.ui_text("BONUS", x, kY - 5, 8, 0x8ab0ff, true);
    } else {
      s.small_picture(game_assets().picture(square(sq).button), 0, x, kY, i == 0 ? kSize : 19);
    }
  }
}

// Twice the size, with a title, in the room a tall display leaves below the board.
void HistoryStrip::draw_below(Screen& s, double top) const {
  constexpr double kStep = 54, kSize = 46;
  const double y = top + 60, x0 = 512 - kStep * kLength / 2;
  const Box strip{x0 - 8, top, x0 + kStep * kLength + 8, y + 30};
  s.fill(strip, 0x0a0418, 190);
  s.note("history", "", strip);
  s.ui_text("LAST STOPS, NEWEST FIRST", 512, top + 4, 15, 0xc8bce0, true);
  for (std::size_t i = 0; i < squares_.size(); ++i) {
    const double x = x0 + kStep * (static_cast<double>(i) + 0.5);
    const int sq = squares_[i];
    if (is_bonus_square(sq)) {
      s.ui_text("BONUS", x, y - 10, 16, 0x8ab0ff, true);
    } else {
      s.small_picture(game_assets().picture(square(sq).button), 0, x, y, i == 0 ? kSize : 38);
    }
  }
}

}  // namespace fr::sdl
