// The service menu as the game draws it: the view that the core makes of its page, the test
// pictures of the screen test and the lamp chase of the lamp test.

#include "game/service_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/language.h"
#include "game/screen.h"
#include "operator/invitation.h"
#include "state/squares.h"

namespace fr::sdl {
namespace {

constexpr unsigned kGold = 0xffd24a, kWhite = 0xf4f0ff, kSoft = 0xc8bce0, kChosen = 0x3a2470;
// Where the columns of a line (split at tabs) begin, from the line's left edge.
constexpr double kColumns[] = {0, 330, 470, 590};

// The text cut to fit the width, with an ellipsis where it was cut.
std::string fitted(Screen& s, const std::string& text, double size, double width) {
  if (s.ui_text_width(text, size) <= width) return text;
  std::string t = text;
  while (!t.empty() && s.ui_text_width(t + "...", size) > width) {
    t.pop_back();
    // A cut in the middle of a character of several bytes takes the whole character.
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xc0) == 0x80) t.pop_back();
    if (!t.empty() && static_cast<unsigned char>(t.back()) >= 0xc0) t.pop_back();
  }
  return t + "...";
}

std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

// Colour bars across the window and a grid of squares with circles over them: the colours, the
// edges and the geometry at a glance.
void screen_test(Screen& s) {
  const Box all = s.shown();
  constexpr unsigned kBars[] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                0xff00ff, 0xff0000, 0x0000ff, 0x000000};
  const double bw = all.w() / std::size(kBars);
  for (std::size_t i = 0; i < std::size(kBars); ++i)
    s.fill({all.x0 + bw * static_cast<double>(i), all.y0, all.x0 + bw * static_cast<double>(i + 1),
            all.y1},
           kBars[i], 255);
  // A grid every 64 board units over the bars' middle band, and its border at the window's edge.
  const Box band{all.x0, all.y0 + all.h() / 3, all.x1, all.y0 + all.h() * 2 / 3};
  s.fill(band, 0x000000, 255);
  for (double x = 0; x <= all.x1; x += 64) s.fill({x - 1, band.y0, x + 1, band.y1}, 0xffffff, 255);
  for (double x = -64; x >= all.x0; x -= 64)
    s.fill({x - 1, band.y0, x + 1, band.y1}, 0xffffff, 255);
  for (double y = band.y0; y <= band.y1; y += 64)
    s.fill({all.x0, y - 1, all.x1, y + 1}, 0xffffff, 255);
  for (const Box& edge :
       {Box{all.x0, all.y0, all.x1, all.y0 + 3}, Box{all.x0, all.y1 - 3, all.x1, all.y1},
        Box{all.x0, all.y0, all.x0 + 3, all.y1}, Box{all.x1 - 3, all.y0, all.x1, all.y1}})
    s.fill(edge, 0xff0000, 255);
  // Grey steps: every level of the bars' black to white told apart.
  for (int i = 0; i < 16; ++i) {
    const unsigned v = static_cast<unsigned>(i * 17);
    s.fill({128 + 48.0 * i, band.y1 - 40, 128 + 48.0 * (i + 1), band.y1}, v << 16 | v << 8 | v,
           255);
  }
}

// The 24 lamp squares at their places on the board, one lit in turn.
void lamp_test(Screen& s, int lit) {
  s.fill(s.shown(), 0x05020a, 235);
  for (int sq = 0; sq < kSquares; ++sq) {
    const Point p = square(sq).lamp;
    const bool on = sq == lit || sq == (lit + 23) % 24;
    const double r = on ? 26 : 20;
    s.fill({p.x - r, p.y - r, p.x + r, p.y + r}, on ? (sq == lit ? 0xffe060 : 0xa08030) : 0x302040,
           255);
    s.ui_text(std::to_string(sq), p.x, p.y - 9, 14, on ? 0x000000 : kSoft, true);
  }
}

}  // namespace

void draw_service_menu(Screen& s, const ServiceView& v) {
  // The core's texts in the chosen language, translated once for this frame.
  const std::string title = tr(v.title), message = tr(v.message);
  if (v.page == ServicePage::screen) {
    screen_test(s);
    s.ui_text(message, 512, 20, 16, 0x000000, true);
    return;
  }
  if (v.page == ServicePage::lamps) {
    lamp_test(s, v.lamp);
    s.ui_text(title, 512, 300, 26, kGold, true);
    s.ui_text(message, 512, 340, 16, kSoft, true);
    return;
  }
  s.fill(s.shown(), 0x05020a, 200);
  const Box panel{112, 40, 912, 728};
  s.fill(panel, 0x120a26, 250);
  s.note("service", v.title.english(), panel);
  s.fill({panel.x0, panel.y0, panel.x1, panel.y0 + 3}, kGold, 255);
  s.fill({panel.x0, panel.y1 - 3, panel.x1, panel.y1}, kGold, 255);
  s.ui_text(fitted(s, title, 28, panel.w() - 40), 512, 60, 28, kGold, true);
  s.ui_text(fitted(s, tr(v.hint), 14, panel.w() - 40), 512, 104, 14, kSoft, true);
  const int n = static_cast<int>(v.lines.size());
  for (int k = 0; k < kServiceLinesShown && v.first + k < n; ++k) {
    const ServiceBox b = service_line_box(k);
    const int line = v.first + k;
    if (line == v.cursor) s.fill({b.x, b.y, b.x + b.w, b.y + b.h}, kChosen, 255);
    const std::vector<std::string> cols = columns(tr(v.lines[static_cast<std::size_t>(line)]));
    for (std::size_t c = 0; c < cols.size() && c < std::size(kColumns); ++c) {
      // A column reaches to the next one, the last to the line's end.
      const bool last = c + 1 == cols.size() || c + 1 == std::size(kColumns);
      const double width = (last ? b.w - 28 : kColumns[c + 1] - 10) - kColumns[c];
      s.ui_text(fitted(s, cols[c], 17, width), b.x + 14 + kColumns[c], b.y + 7, 17,
                c == 0 ? kWhite : kSoft);
    }
  }
  if (v.first > 0) s.ui_text("...", 880, 140, 16, kSoft);
  if (v.first + kServiceLinesShown < n) s.ui_text("...", 880, 622, 16, kSoft);
  // The message, a line or two.
  double y = 648;
  for (std::size_t at = 0; at < message.size() && y < 700;) {
    const std::size_t nl = message.find('\n', at);
    const std::string line = message.substr(at, nl == std::string::npos ? nl : nl - at);
    s.ui_text(fitted(s, line, 16, panel.w() - 40), 512, y, 16, kGold, true);
    y += 24;
    at = nl == std::string::npos ? message.size() : nl + 1;
  }
}

void draw_invitation(Screen& s, long frame) {
  // A slow pulse between full and half brightness, never gone: it is read at any moment.
  const bool bright = frame / 20 % 3 != 2;
  const Box band{262, 318, 762, 398};
  s.fill(band, 0x0a0418, 200);
  s.fill({band.x0, band.y0, band.x1, band.y0 + 3}, kGold, 255);
  s.fill({band.x0, band.y1 - 3, band.x1, band.y1}, kGold, 255);
  s.note("invitation", std::string(kInsertCoin), band);
  s.ui_text(tr(kInsertCoin), 512, 334, 44, bright ? kGold : 0x9a7a2a, true);
}

}  // namespace fr::sdl
