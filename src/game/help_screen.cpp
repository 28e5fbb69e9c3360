// The help screen: the pay table, the labels and the controls, drawn over the board.

#include <string>

#include "game/language.h"
#include "game/layers.h"
#include "game/screen.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr::sdl {
namespace {

constexpr unsigned kGold = 0xffd24a, kWhite = 0xf4f0ff, kSoft = 0xc8bce0;

// Matches the button's name without its last character, so "tao" followed by any one character
// gives the translated "apple".
std::string fruit_name(std::string_view button) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"buoi", N_("pomelo")},       {"chomchom", N_("rambutan")}, {"chuoi", N_("banana")},
      {"duahau", N_("watermelon")}, {"khe", N_("star fruit")},    {"mancau", N_("custard apple")},
      {"mit", N_("jackfruit")},     {"nho", N_("grapes")},        {"tao", N_("apple")},
      {"xoai", N_("mango")},        {"cup", N_("trophy")}};
  for (const auto& [stem, name] : kNames)
    if (button.substr(0, button.size() - 1) == stem) return tr(name);
  // A stem missing from the table shows the raw button name, untranslated.
  return std::string(button);
}

constexpr const char* kLegend[] = {
    N_("SD: all seats' credits     SD1-SD3: a seat's credits"),
    N_("ST1-ST3: a seat's won points, not yet collected"),
    N_("SDT: all seats' won points     x2 beside a BONUS square: it pays a bonus show"),
    N_("x5: 12 beside a fruit: it pays 5 times the bet; 12 is the active seat's bet there"),
};
// draw_controls picks lines out by their English beginnings, "F2" and "F11", so rewording those
// beginnings here changes what it shows.
constexpr const char* kControls[] = {
    N_("Bet: hold the left mouse button on a fruit, or hold its letter key"),
    N_("Switch seats: click seat 1, 2 or 3 at the left; the lit seat bets"),
    N_("Start: START or the Right arrow (from a stopped board it bets the same again)"),
    N_("Collect: COLLECT or the Up arrow moves the won points into the credits"),
    N_("F2 or ?: this help     F8: mute     F9 / F10: quieter / louder"),
    N_("F11 or Alt+Enter: full screen     Esc: close this help"),
};

// 22 bettable squares in two columns of 11, from y0 down (264 units high).
void pay_rows(Screen& s, double y0) {
  // Counts the rows drawn, not the squares, so that skipped squares leave no gaps: row 13 lands in
  // the second column, at x 530 and y0 + 48.
  int row = 0;
  for (int sq = 0; sq < kSquares; ++sq) {
    if (!is_bettable_square(sq)) continue;
    const SquareInfo& info = square(sq);
    const double x = row < 11 ? 130 : 530, y = y0 + 24.0 * (row % 11);
    s.small_picture(game_assets().picture(info.button), 0, x + 10, y + 10, 21);
    s.ui_text(fruit_name(info.button), x + 28, y, 15, kWhite);
    std::string pays = "x";
    pays += std::to_string(info.multiplier);
    s.ui_text(pays, x + 190, y, 15, kGold);
    // Relies on every bettable square having a letter key in its SquareInfo.
    s.ui_text(std::string(tr("key")) + " " + std::string(key_name(*info.key)), x + 260, y, 15,
              kSoft);
    ++row;
  }
}

}  // namespace

// Draws whether or not the help is open. The rows start 38 units below top and take 264, so
// kPayTableHeight has to leave room for 302.
void HelpScreen::draw_pay_table(Screen& s, double top) {
  const Box panel{92, top, 932, top + kPayTableHeight};
  s.fill(panel, 0x0a0418, 190);
  s.note("pay-table", "", panel);
  s.ui_text(tr("PAY TABLE: fruit, what it pays, its letter key"), 512, top + 8, 15, kSoft, true);
  pay_rows(s, top + 38);
}

void HelpScreen::draw_controls(Screen& s, double top) {
  const Box panel{92, top, 932, top + kControlsHeight};
  s.fill(panel, 0x0a0418, 190);
  s.note("controls", "", panel);
  s.ui_text(tr("HOW TO PLAY"), 512, top + 8, 15, kSoft, true);
  double y = top + 36;
  for (const char* line : kControls) {
    // The help's own keys: how to open it here, not how to close it.
    const std::string_view l(line);
    // The tests look at the untranslated line, since a translation may begin differently.
    if (l.starts_with("F2")) continue;
    s.ui_text(l.starts_with("F11") ? tr("F11 or Alt+Enter: full screen     F2 or ?: the whole help")
                                   : tr(line),
              130, y, 14, kWhite);
    y += 24;
  }
}

// Acts only when a key goes from up to down, compared with the call before, so a held key toggles
// the help once. F2 and ? pressed in the same step make one toggle, and either wins over Esc.
void HelpScreen::keys(const InputState& in) {
  const bool f2 = in.key(Key::F2), q = in.key(Key::Question), esc = in.key(Key::Escape);
  if ((f2 && !f2_) || (q && !question_))
    open_ = !open_;
  else if (esc && !escape_)
    open_ = false;
  // Kept on every call, open or closed; otherwise a key still held would look like a new press at
  // the next step.
  f2_ = f2;
  question_ = q;
  escape_ = esc;
}

void HelpScreen::draw(Screen& s) const {
  if (!open_) return;
  s.fill(s.shown(), 0x05020a, 170);
  const Box panel{92, 40, 932, 728};
  s.fill(panel, 0x1a0c34, 245);
  s.fill({panel.x0, panel.y0, panel.x1, panel.y0 + 3}, kGold, 255);
  s.fill({panel.x0, panel.y1 - 3, panel.x1, panel.y1}, kGold, 255);
  s.ui_text(tr("HOW TO PLAY"), 512, 50, 26, kGold, true);
  s.ui_text(tr("PAY TABLE: fruit, what it pays, its letter key"), 512, 86, 15, kSoft, true);
  pay_rows(s, 122);
  // The pay rows end at 122 + 264 = 386. From 396 on, four legend lines, a gap of 10 and six
  // control lines, 22 units each, end at 626, above the closing line at 700. Redo this sum when
  // adding a line.
  double y = 396;
  for (const char* line : kLegend) {
    s.ui_text(tr(line), 130, y, 14, kWhite);
    y += 22;
  }
  y += 10;
  for (const char* line : kControls) {
    s.ui_text(tr(line), 130, y, 14, kSoft);
    y += 22;
  }
  s.ui_text(tr("Press F2, ? or Esc to close"), 512, 700, 14, kGold, true);
}

}  // namespace fr::sdl
