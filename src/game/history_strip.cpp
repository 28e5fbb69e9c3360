// The history strip: the last stop squares as small pictures inside the ring, below the centre
// screen, where nothing of the board is drawn.

#include "game/layers.h"
#include "game/screen.h"
#include "state/board_assets.h"
#include "state/phase.h"
#include "state/squares.h"

namespace fr::sdl {

void HistoryStrip::observe(const BoardFacts& f) {
  if (f.phase == Phase::stopped && last_phase_ != 3 && f.stop >= 0) {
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
  constexpr double kY = 566;
  const double x0 = 512 - kStep * kLength / 2;
  const Box strip{x0 - 4, kY - 15, x0 + kStep * kLength + 4, kY + 15};
  s.fill(strip, 0x0a0418, 190);
  s.note("history", "", strip);
  draw_stops(s, x0, kY, 1);
}

// Twice the size, with a title, in the room a tall display leaves below the board.
void HistoryStrip::draw_below(Screen& s, double top) const {
  const double y = top + 60, x0 = 512 - 2 * kStep * kLength / 2;
  const Box strip{x0 - 8, top, x0 + 2 * kStep * kLength + 8, y + 30};
  s.fill(strip, 0x0a0418, 190);
  s.note("history", "", strip);
  s.ui_text("LAST STOPS, NEWEST FIRST", 512, top + 4, 15, 0xc8bce0, true);
  draw_stops(s, x0, y, 2);
}

// The stops from x0 on, newest first and largest, centred on y, at `scale` times the strip's size.
void HistoryStrip::draw_stops(Screen& s, double x0, double y, double scale) const {
  constexpr double kNewest = 23, kOlder = 19;
  for (std::size_t i = 0; i < squares_.size(); ++i) {
    const double x = x0 + scale * kStep * (static_cast<double>(i) + 0.5);
    const int sq = squares_[i];
    if (is_bonus_square(sq)) {
      s.ui_text("BONUS", x, y - 5 * scale, 8 * scale, 0x8ab0ff, true);
    } else {
      s.small_picture(game_assets().picture(square(sq).button), 0, x, y,
                      scale * (i == 0 ? kNewest : kOlder));
    }
  }
}

}  // namespace fr::sdl
