// The history strip: the last stop squares as small pictures inside the ring, below the centre
// screen, where nothing of the board is drawn.

#include <algorithm>

#include "game/art.h"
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
  constexpr double kY = 566;
  const double x0 = 512 - kStep * kLength / 2;
  const Box strip{x0 - 4, kY - 15, x0 + kStep * kLength + 4, kY + 15};
  s.fill(strip, 0x0a0418, 190);
  s.note("history", "", strip);
  draw_stops(s, x0, kY, 1);
}

void HistoryStrip::draw_below(Screen& s, double top) const {
  const double y = top + 60, x0 = 512 - 2 * kStep * kLength / 2;
  const Box strip{x0 - 8, top, x0 + 2 * kStep * kLength + 8, top + kBelowHeight};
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
      // The bonus lamp's print: a gold tile with its "x2", as the ring shows it.
      const double h = scale * (i == 0 ? kNewest : kOlder) / 2;
      s.fill({x - h, y - h, x + h, y + h}, 0xffc107, 255);
      const double size = std::max(h, art::kMinTextPx / s.scale());
      const double tw = s.ui_text_width("x2", size);
      const Box b = s.ui_text("x2", x, y - size * 0.6, size, 0x5a1000, true);
      s.note_text("history-entry", "x2", {x - tw / 2, b.y0, x + tw / 2, b.y1}, s.ui_px(size));
    } else {
      s.small_picture(game_assets().picture(square(sq).button), 0, x, y,
                      scale * (i == 0 ? kNewest : kOlder));
    }
  }
}

}  // namespace fr::sdl
