// The board text: every text in its order, place, colour and font, with the labels' spacing.

#include "display/board_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

// One drawn text as the test compares it. The defaulted equality covers every field, so a text
// with the right words at the wrong place, colour or font still fails.
struct Text {
  double x, y;
  unsigned colour;
  Font font;
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Text. A mismatch then prints readable fields.
void PrintTo(const Text& t, std::ostream* os) {
  *os << "[" << t.x << ", " << t.y << ", " << t.colour << ", " << static_cast<int>(t.font) << ", \""
      << t.text << "\"]";
}

std::vector<Text> draw_board_text(Machine& m) {
  const auto lenhve = make_board_text();
  // The command list is emptied first, so what is read back comes from this on_draw alone.
  m.engine.draw().clear();
  lenhve->on_draw(m);
  std::vector<Text> out;
  for (const DrawCommand& c : m.engine.draw().commands()) {
    EXPECT_EQ(c.kind, DrawCommand::Kind::text);
    out.push_back({c.x, c.y, c.colour, c.font, text_of(c)});
  }
  return out;
}

// Red sits in the lowest byte and blue in the third: 255 is 0x0000FF, 65280 is 0x00FF00 and
// 16711680 is 0xFF0000. Dark blue, 8388608, is 0x800000, half of full blue.
constexpr unsigned kRed = 255, kDarkBlue = 8388608, kBlue = 16711680, kGreen = 65280;

TEST(BoardText, EveryTextInOrder) {
  Machine m;
  m.s.credits_total = 5998.5;
  m.s.seats[0].credits = -250;
  m.s.seats[1].credits = 0;
  m.s.seats[2].credits = 6248.5;
  m.s.seats[0].won_points = 40;
  m.s.seats[1].won_points = -1;
  m.s.seats[2].won_points = 0.25;
  m.s.won_points_total = 39.25;
  // Ten times the square's number makes each label name its source: "x100:  30" can only come from
  // square 3. A label wired to another square would show that square's number.
  for (int q : kBettableSquares) m.s.active_seat_stakes[static_cast<std::size_t>(q)] = q * 10;
  m.s.active_seat_stakes[17] = -3;
  m.s.square_stakes[0] = 999;  // the table total is not what the labels show
  // Stage 8 is what brings up the last expected text, the seat number in the second font.
  m.s.top_up_stage = 8;
  m.s.top_up_seat = 2;

  const Font b = Font::board;
  const std::vector<Text> expected = {
      {25, 18, kRed, b, "      SD:   5998.5"},
      {48, 240, kRed, b, "SD1:   -250"},
      {48, 416, kRed, b, "SD2:   0"},
      {48, 592, kRed, b, "SD3:   6248.5"},
      {48, 288, kDarkBlue, b, "ST1:   40"},
      {48, 464, kDarkBlue, b, "ST2:   -1"},
      {48, 640, kDarkBlue, b, "ST3:   0.25"},
      {830, 440, kBlue, b, "x2"},
      {200, 440, kBlue, b, "x2"},
      {200, 140, kRed, b, "x5:    0"},
      {320, 140, kRed, b, "x20:   10"},
      {410, 140, kRed, b, "x2:    20"},
      {490, 140, kRed, b, "x100:  30"},
      {580, 140, kRed, b, "x10:   40"},
      {670, 140, kRed, b, "x2:    50"},
      {830, 140, kRed, b, "x20:   60"},
      {830, 250, kRed, b, "x2:    70"},
      {830, 330, kRed, b, "x10:  80"},
      {830, 485, kRed, b, "x2:    100"},
      {830, 560, kRed, b, "x20:   110"},
      {830, 750, kRed, b, "x30:   120"},
      {650, 750, kRed, b, "x10:   130"},
      {580, 750, kRed, b, "x2:    140"},
      {500, 750, kRed, b, "x50:  150"},
      {410, 750, kRed, b, "x20:   160"},
      {330, 750, kRed, b, "x?:   -3"},
      {200, 750, kRed, b, "x10:  180"},
      {200, 560, kRed, b, "x2:    190"},
      {200, 485, kRed, b, "x20:   200"},
      {200, 330, kRed, b, "x40:   220"},
      {200, 250, kRed, b, "x10:   230"},
      {25, 42, kGreen, b, "SDT:39.25"},
      {940, 416, kRed, Font::second, "  2"},
  };
  // Comparing whole vectors also catches a missing, extra or reordered text.
  EXPECT_EQ(draw_board_text(m), expected);
}

TEST(BoardText, TopUpSeatOnlyWhileTheModeIsOpen) {
  // 7 and 9 lie on either side of the open stage, 8, so a test by "at least" or "at most" would
  // fail here.
  for (double stage : {0.0, 1.0, 7.0, 9.0}) {
    Machine m;
    m.s.top_up_stage = stage;
    m.s.top_up_seat = 3;
    for (const Text& t : draw_board_text(m)) EXPECT_NE(t.font, Font::second) << stage;
  }
}

TEST(BoardText, LabelsFollowTheActiveSeatThroughTheController) {
  // Through the whole board: a new active seat's bets show in the next frame.
  Machine m;
  build_board(m);
  // Different stakes on the same square tell the seats apart: 4 must show after the switch, 9
  // would be the old seat's.
  m.s.seats[1].stakes[3] = 4;
  m.s.seats[0].stakes[3] = 9;
  m.s.seats[0].active = 0;
  m.s.seats[1].active = 1;
  run_frame(m, InputState{});
  bool found = false;
  for (const DrawCommand& c : m.engine.draw().commands())
    if (c.kind == DrawCommand::Kind::text && c.x == 490 && c.y == 140) {
      EXPECT_EQ(text_of(c), "x100:  4");
      found = true;
    }
  // Without this, the loop would pass if no text were drawn at that place.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace fr
