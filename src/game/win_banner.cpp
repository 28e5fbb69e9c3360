// The win banner: what each seat won, rising over the centre picture, and the name of a bonus show.

#include <algorithm>
#include <cmath>

#include "game/art.h"
#include "game/layers.h"
#include "game/screen.h"
#include "outcome/bonus.h"

namespace fr::sdl {

std::string bonus_name(const BoardFacts& f) {
  if (f.bonus_show) {
    const BonusShow* show = bonus_show_for(f.bonus_selector);
    return std::string(show ? show->name : bonus_shows().front().name);
  }
  if (f.all_lamps) return "ALL LAMPS";
  return "";
}

void WinBanner::observe(const BoardFacts& f) {
  now_ = f.frame;
  if (!primed_) {
    won_ = f.won;
    primed_ = true;
  }
  for (std::size_t i = 0; i < won_.size(); ++i) {
    const double gain = f.won[i] - won_[i];
    // Won points only grow by a payout; collecting and clearing lower them.
    if (gain > 0) {
      wins_.push_back({"WIN " + std::to_string(static_cast<long long>(std::llround(gain))),
                       static_cast<int>(i) + 1, now_});
    }
    won_[i] = f.won[i];
  }
  const std::string name = bonus_name(f);
  if (!name.empty() && name != bonus_) bonus_start_ = now_;
  bonus_ = name;
  const long keep = 2L * fps_;
  std::erase_if(wins_, [&](const Shown& s) { return now_ - s.start > keep; });
}

std::vector<std::string> WinBanner::texts() const {
  std::vector<std::string> t;
  if (!bonus_.empty()) t.push_back(bonus_);
  // One banner says what won; with several seats' banners up, each names its seat.
  for (const Shown& s : wins_)
    t.push_back(wins_.size() > 1 ? "SEAT " + std::to_string(s.seat) + "  " + s.text : s.text);
  return t;
}

void WinBanner::draw(Screen& s) const {
  if (!bonus_.empty()) {
    const double pulse = 0.5 + 0.5 * std::sin(static_cast<double>(now_ - bonus_start_) * 0.4);
    const Box b = s.ui_text(bonus_, 535, 356, 24, pulse > 0.5 ? 0xffe070 : 0xffa030, true);
    s.note_text("bonus-banner", bonus_, b, s.ui_px(24));
  }
  if (wins_.empty()) return;
  // The banners lie in the band under the centre picture's multiplier, inside its frame: the
  // fruit's lower half may go under them, the multiplier they are about never does.
  // Several seats' banners on a small display: the band grows upwards, over the fruit, so that
  // each line keeps the readable size.
  const double n = static_cast<double>(wins_.size());
  const double line = std::max(kWinBand.h() / n, 1.2 * art::kMinTextPx / s.scale());
  const Box band{kWinBand.x0, kWinBand.y1 - line * n, kWinBand.x1, kWinBand.y1};
  const double keep = 2.0 * fps_;
  const std::vector<std::string> all = texts();
  const std::size_t first = bonus_.empty() ? 0 : 1;
  for (std::size_t i = 0; i < wins_.size(); ++i) {
    const std::string& text = all[first + i];
    const double t = static_cast<double>(now_ - wins_[i].start) / keep;  // 0 to 1
    const double y0 = band.y0 + line * static_cast<double>(i), cx = (band.x0 + band.x1) / 2;
    // The font's line is about 1.2 of its size; a long text is made smaller to fit the band.
    double size = line / 1.2;
    const double w = s.ui_text_width(text, size);
    if (w > band.w() - 6) size *= (band.w() - 6) / w;
    const double ty = y0 + (line - size * 1.2) / 2;
    s.fill({band.x0, y0, band.x1, y0 + line}, 0x3a0a10, static_cast<int>(220 * (1 - t * t)));
    // a short sparkle along the band while the banner comes up
    if (t < 0.5) {
      for (int k = 0; k < 10; ++k) {
        const double a = k * 0.628 + t * 6;
        const double x = cx + std::cos(a) * (band.w() / 2 - 6);
        const double yy = y0 + line / 2 + std::sin(a) * (line / 2 - 3);
        const double sz = 3 * (1 - 2 * t) + 1;
        s.fill({x - sz, yy - 0.6, x + sz, yy + 0.6}, 0xfff6c0, 230);
        s.fill({x - 0.6, yy - sz, x + 0.6, yy + sz}, 0xfff6c0, 230);
      }
    }
    s.ui_text(text, cx + 1.5, ty + 1.5, size, 0x401000, true);
    s.note_text("win-banner", text, s.ui_text(text, cx, ty, size, 0xffd84a, true), s.ui_px(size));
  }
}

}  // namespace fr::sdl
