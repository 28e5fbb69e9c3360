#pragma once
// The front end's own layers over the board: the help screen, the history strip of stop squares,
// the win banner and the volume display. They read the machine's facts and never change it.

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "game/board_facts.h"
#include "platform/input.h"

namespace fr::sdl {

class Screen;

// Help on F2 and '?', over the board; the same key or Escape closes it.
class HelpScreen {
 public:
  // Feeds the keys of a frame; true while the help is open.
  void keys(const InputState& in);
  bool open() const { return open_; }
  void draw(Screen& s) const;
  // The pay table alone, in the room below the board (see room_below), from `top` down; the
  // controls under it where there is room.
  static constexpr double kPayTableHeight = 310, kControlsHeight = 172;
  static void draw_pay_table(Screen& s, double top);
  static void draw_controls(Screen& s, double top);

 private:
  bool open_ = false;
  bool f2_ = false, question_ = false, escape_ = false;
};

// The last stop squares, newest first.
class HistoryStrip {
 public:
  static constexpr std::size_t kLength = 12;
  void observe(const BoardFacts& f);
  const std::deque<int>& squares() const { return squares_; }
  void draw(Screen& s) const;
  // Twice the size, with a title, in the room a tall display leaves below the board.
  static constexpr double kBelowHeight = 90;
  void draw_below(Screen& s, double top) const;

 private:
  static constexpr double kStep = 27;  // from one stop to the next
  void draw_stops(Screen& s, double x0, double y, double scale) const;
  std::deque<int> squares_;
  int last_phase_ = 0;
};

// "WIN 50" per seat that won, rising over the centre picture for two seconds with a sparkle; a
// bonus show names its kind.
class WinBanner {
 public:
  explicit WinBanner(int fps) : fps_(fps) {}
  void observe(const BoardFacts& f);
  void draw(Screen& s) const;
  // The texts shown now (for the tests and the pictures).
  std::vector<std::string> texts() const;

 private:
  struct Shown {
    std::string text;
    int seat;
    long start;
  };
  int fps_;
  long now_ = 0;
  std::vector<Shown> wins_;
  std::string bonus_;
  long bonus_start_ = 0;
  std::array<double, 3> won_{};
  bool primed_ = false;  // the won points at start (a resumed state) are no win
};

// The sound volume: F9 quieter, F10 louder, F8 mute and unmute; shown for two seconds after a
// change.
class Volume {
 public:
  Volume(int level, bool muted, int fps) : level_(level), muted_(muted), fps_(fps) {}
  // Feeds the keys of a frame; true when the volume changed. allowed false (a kiosk with no
  // operator mode on: no player mutes the machine) lets no key act, and a key held meanwhile acts
  // only when pressed again.
  bool keys(const InputState& in, long frame, bool allowed = true);
  int level() const { return level_; }
  bool muted() const { return muted_; }
  // What the mixer plays at: 0 to 100.
  int effective() const { return muted_ ? 0 : level_; }
  void draw(Screen& s, long frame) const;

 private:
  int level_;
  bool muted_;
  int fps_;
  long changed_ = -1000000;
  bool f8_ = false, f9_ = false, f10_ = false;
};

// The names of the bonus shows, by what the facts say of the show.
std::string bonus_name(const BoardFacts& f);

}  // namespace fr::sdl
