// Betting through the board: seat lamps and the credit prompt, fruit buttons with their flags and
// popup, keyboard betting with the pacing counter.

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "scripted_prompter.h"
#include "state/board_assets.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

// A complete board driven as a player would: tests set the mouse and keys in the input state, run
// frames and read the store. Input stays as set until changed, so a button or key left down is
// held through all following frames. The prompter is declared before the machine because the
// machine keeps a pointer to it.
class Board {
 public:
  ScriptedPrompter prompter;
  Machine m{.services = Services{&prompter}};
  InputState in;

  Board() { build_board(m); }

  void frames(int n) {
    for (int i = 0; i < n; ++i) run_frame(m, in);
  }
  void point(std::string_view name) {
    const Object* o = m.engine.find(name);
    // A failed assertion returns only from this helper, not from the calling test.
    ASSERT_NE(o, nullptr) << name;
    in.mouse_x = o->x;
    in.mouse_y = o->y;
  }
  void left(bool down) { in.buttons[static_cast<std::size_t>(MouseButton::left)] = down; }
  // Takes two frames, press and release, so the pacing counter moves on by two as well. Tests that
  // need an exact bet call to_accepting_frame afterwards.
  void click(std::string_view name) {
    point(name);
    left(true);
    frames(1);
    left(false);
    frames(1);
  }
  void key(Key k, bool down) { in.keys[static_cast<std::size_t>(k)] = down; }
  // Runs frames until the next one accepts a held bet (the pacing value is 0 now).
  void to_accepting_frame() {
    // The bound ends the loop even if the counter stands still, as it does while paused.
    for (int i = 0; i < 3 && m.s.bet_pacing_mod3 != 0; ++i) frames(1);
  }
  // The texts of the bet popup in the last frame, as drawn.
  std::vector<std::string> popup_texts() const {
    std::vector<std::string> out;
    for (const DrawCommand& c : m.engine.draw().commands())
      if (c.kind == DrawCommand::Kind::text && c.font == Font::popup) out.push_back(text_of(c));
    return out;
  }
};

// ---- Seat lamps and the credit prompt

TEST(SeatLamp, PressMakesTheSeatActiveAndResetsTheOthersCounters) {
  // Seat 1 is pressed twice so that its counter has something to lose when seat 2 is pressed. The
  // later phase shows that seats can be changed outside betting.
  Board b;
  b.click("stt1");
  b.click("stt1");
  b.m.s.phase = 1;  // any phase
  b.click("stt2");
  EXPECT_EQ(b.m.s.seats[0].active, 0);
  EXPECT_EQ(b.m.s.seats[1].active, 1);
  EXPECT_EQ(b.m.s.seats[2].active, 0);
  EXPECT_EQ(b.m.s.seats[0].credit_prompt_clicks, 0);
  EXPECT_EQ(b.m.s.seats[1].credit_prompt_clicks, 1);
}

TEST(SeatLamp, ActiveLampFlickersOthersStayDark) {
  Board b;
  b.click("stt3");
  // Looks at 20 frames, since a flickering picture may differ in each; the active lamp must never
  // show the dark frame 0.
  for (int i = 0; i < 20; ++i) {
    b.frames(1);
    const int f = b.m.engine.find("stt3")->frame;
    EXPECT_GE(f, 1);
    EXPECT_LE(f, 8);
    EXPECT_EQ(b.m.engine.find("stt1")->frame, 0);
    EXPECT_EQ(b.m.engine.find("stt2")->frame, 0);
  }
}

TEST(SeatLamp, EleventhPressOpensThePromptOnlyInAnOperatorMode) {
  struct Case {
    double display_mode;
    bool opens;
  };
  // 1 and 4 are the ends of the range that operator_mode_on accepts; 0 and 5 lie just outside it.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.display_mode);
    Board b;
    b.m.s.display_mode = c.display_mode;
    // The 11th press takes "500"; the 21st takes "-40", which is refused, and then "40". That
    // makes three captions in all.
    b.prompter.answers = {"500", "-40", "40"};
    for (int i = 0; i < 10; ++i) b.click("stt2");
    EXPECT_TRUE(b.prompter.captions.empty());
    EXPECT_EQ(b.m.s.seats[1].credit_prompt_clicks, 10);
    b.click("stt2");  // 11th
    // The counter steps the same way whether or not the prompt may open.
    EXPECT_EQ(b.m.s.seats[1].credit_prompt_clicks, 1);
    EXPECT_EQ(b.m.s.seats[1].credits, c.opens ? 500 : 2000);
    EXPECT_EQ(b.m.s.seats[0].credits, 2000);
    EXPECT_EQ(b.m.s.seats[2].credits, 2000);
    // The 11th press left the counter at 1, not 0, so nine more presses bring it to 10 without a
    // prompt, and the next opens it again.
    for (int i = 0; i < 9; ++i) b.click("stt2");
    EXPECT_EQ(b.prompter.captions.size(), c.opens ? 1u : 0u);
    b.click("stt2");  // 21st: again; a negative answer is refused and the prompt asks again
    EXPECT_EQ(b.m.s.seats[1].credits, c.opens ? 40 : 2000);
    if (c.opens) {
      EXPECT_EQ(b.prompter.captions,
                (std::vector<std::string>{"SO TIEN 2", "SO TIEN 2", "SO TIEN 2"}));
    }
  }
}

TEST(SeatLamp, CancelledOrEmptyAnswerKeepsTheCredits) {
  // The first case is a cancelled prompt, the second one confirmed with no text.
  for (const std::optional<std::string>& answer :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    Board b;
    b.m.s.display_mode = 2;
    // Differs from the starting 2000, so a reset to the start value would not pass as keeping the
    // credits.
    b.m.s.seats[2].credits = 123;
    b.prompter.answers = {answer};
    for (int i = 0; i < 11; ++i) b.click("stt3");
    EXPECT_EQ(b.prompter.captions, std::vector<std::string>{"SO TIEN 3"});
    EXPECT_EQ(b.m.s.seats[2].credits, 123);
    EXPECT_EQ(b.m.s.seats[2].credit_prompt_clicks, 1);
  }
}

TEST(SeatLamp, PressOnAnotherSeatBreaksTheRun) {
  Board b;
  b.m.s.display_mode = 1;
  // Ten presses are one short of the prompt. Seat 3's press clears the count, so the next press on
  // seat 1 counts as 1 instead of 11.
  for (int i = 0; i < 10; ++i) b.click("stt1");
  b.click("stt3");
  b.click("stt1");
  EXPECT_TRUE(b.prompter.captions.empty());
  EXPECT_EQ(b.m.s.seats[0].credit_prompt_clicks, 1);
  EXPECT_EQ(b.m.s.seats[2].credit_prompt_clicks, 0);
}

// ---- Fruit buttons

TEST(FruitButton, HoldingBetsOnePointEveryThirdFrame) {
  Board b;
  b.point("cup1");
  b.left(true);
  // Any 30 frames in a row hold exactly ten accepting ones, so no alignment is needed. Ten points
  // at x100 would pay 1000, and the credits drop from 2000 to 1990.
  b.frames(30);
  EXPECT_EQ(b.m.s.seats[0].stakes[3], 10);
  EXPECT_EQ(b.m.s.seats[0].stake_table[3], 10);
  EXPECT_EQ(b.m.s.seats[0].potential_payouts[3], 1000);
  EXPECT_EQ(b.m.s.seats[0].credits, 1990);
  // The held flags have an order of their own: cup1 is flag 20 but square 3.
  EXPECT_EQ(b.m.s.fruit_button_held[20], 1);
  EXPECT_EQ(b.m.s.save_wanted, 1);
  b.left(false);
  b.frames(1);
  EXPECT_EQ(b.m.s.fruit_button_held[20], 0);
}

TEST(FruitButton, EveryButtonBetsOnItsOwnSquareAtItsMultiplier) {
  for (int q : kBettableSquares) {
    const SquareInfo& sq = square(q);
    SCOPED_TRACE(sq.button);
    Board b;
    b.click("stt2");
    // Needed because choosing the seat has already used two frames; the single frame below must be
    // one that takes a bet.
    b.to_accepting_frame();
    b.point(sq.button);
    b.left(true);
    b.frames(1);
    const auto i = static_cast<std::size_t>(q);
    EXPECT_EQ(b.m.s.seats[1].stakes[i], 1);
    EXPECT_EQ(b.m.s.seats[1].stake_table[i], 1);
    EXPECT_EQ(b.m.s.seats[1].potential_payouts[i], sq.multiplier);  // 5 on square 0
    EXPECT_EQ(b.m.s.seats[1].credits, 1999);
    EXPECT_EQ(b.m.s.table_stake, 1);
  }
}

TEST(FruitButton, NoBetWithoutCreditOrOutsidePhaseZero) {
  struct Case {
    double credits, phase;
  };
  // The first three lack the whole point that a bet costs, 0.5 included; the last two have credit
  // but are outside phase 0.
  for (const Case c : {Case{0, 0}, Case{-5, 0}, Case{0.5, 0}, Case{100, 1}, Case{100, 3}}) {
    SCOPED_TRACE(testing::Message() << c.credits << " " << c.phase);
    Board b;
    b.m.s.seats[0].credits = c.credits;
    b.frames(1);
    b.m.s.phase = c.phase;
    // Cleared so that the 1 expected below can only come from the press itself. The nine frames
    // include three accepting ones, so pacing is not what prevents the bet.
    b.m.s.save_wanted = 0;
    b.point("mit2");
    b.left(true);
    b.frames(9);
    EXPECT_EQ(b.m.s.seats[0].stakes[22], 0);
    EXPECT_EQ(b.m.s.seats[0].credits, c.credits);
    // The press still counts without a bet: it sets the flag, asks for a save and shows the popup
    // with a stake of 0.
    EXPECT_EQ(b.m.s.fruit_button_held[13], 1);
    EXPECT_EQ(b.m.s.save_wanted, 1);
    EXPECT_EQ(b.popup_texts(), std::vector<std::string>{"x40:   0"});
  }
}

TEST(FruitButton, SlidingOntoAnotherButtonKeepsBothFlagsUntilRelease) {
  Board b;
  b.point("chuoi1");
  b.left(true);
  // Of the four held frames, the first and the fourth accept a bet. Two frames on each button
  // therefore give each exactly one point, as the popup texts show.
  b.frames(2);
  b.point("chomchom2");
  b.frames(2);
  EXPECT_EQ(b.m.s.fruit_button_held[4], 1);
  EXPECT_EQ(b.m.s.fruit_button_held[3], 1);
  // Both boxes are drawn in table order (rambutan2 before banana1): banana1's is on top.
  EXPECT_EQ(b.popup_texts(), (std::vector<std::string>{"x2:    1", "x20:   1"}));
  // Release away from both: the watcher clears every flag.
  b.in.mouse_x = 600;
  b.in.mouse_y = 450;
  // The watcher has to clear the flags here, since the pointer is over neither button when the
  // mouse is released.
  b.left(false);
  b.frames(1);
  EXPECT_EQ(b.m.s.fruit_button_held[4], 0);
  EXPECT_EQ(b.m.s.fruit_button_held[3], 0);
  EXPECT_TRUE(b.popup_texts().empty());
}

TEST(FruitButton, PopupBoxAndTheActiveSeatsBet) {
  Board b;
  b.m.s.seats[1].stakes[22] = 7;
  b.m.s.seats[0].stakes[22] = 3;
  b.click("stt2");
  b.m.s.phase = 1;  // no bet can be made; the popup still shows
  b.point("mit2");
  b.left(true);
  b.frames(2);
  const auto& cmds = b.m.engine.draw().commands();
  // Takes the first rectangle in the drawing order and expects its text in the very next command,
  // so a rectangle drawn before the popup would break this test.
  auto rect = std::find_if(cmds.begin(), cmds.end(),
                           [](const DrawCommand& c) { return c.kind == DrawCommand::Kind::rect; });
  ASSERT_NE(rect, cmds.end());
  EXPECT_EQ(rect->x, 360);
  EXPECT_EQ(rect->y, 390);
  EXPECT_EQ(rect->x2, 730);
  EXPECT_EQ(rect->y2, 500);
  EXPECT_EQ(rect->colour, 16777215u);
  const DrawCommand& text = *(rect + 1);
  EXPECT_EQ(text.kind, DrawCommand::Kind::text);
  EXPECT_EQ(text.x, 380);
  EXPECT_EQ(text.y, 400);
  EXPECT_EQ(text.colour, 255u);
  EXPECT_EQ(text_of(text), "x40:   7");  // seat 2's bet, not the table's 10
}

TEST(FruitButton, HoverFrameExceptTwoButtons) {
  Board b;
  for (int q : kBettableSquares) {
    const std::string_view name = square(q).button;
    SCOPED_TRACE(name);
    // These two buttons keep frame 0 even under the pointer.
    const bool hovers = name != "buoi2" && name != "khe2";
    b.point(name);
    b.frames(1);
    EXPECT_EQ(b.m.engine.find(name)->frame, hovers ? 1 : 0);
    b.frames(1);  // no animation of its own
    EXPECT_EQ(b.m.engine.find(name)->frame, hovers ? 1 : 0);
    b.in.mouse_x = 600;
    b.in.mouse_y = 450;
    b.frames(1);
    EXPECT_EQ(b.m.engine.find(name)->frame, 0);
  }
}

TEST(FruitButton, SecondGrapeRidesPath3OnRequest) {
  Board b;
  Object& grape2 = *b.m.engine.find("nho2");
  const PathInfo* path = b.m.engine.assets().path(3);
  ASSERT_NE(path, nullptr);
  // Taken before the ride, because grape2 refers to the live object, whose position changes with
  // each frame.
  const Point start{grape2.x, grape2.y};
  b.m.s.grape_ride_request = 1;
  b.frames(1);
  // The request is used up in the frame that starts the ride, so one request gives one ride.
  EXPECT_EQ(b.m.s.grape_ride_request, 0);
  ASSERT_NE(grape2.ride.path, nullptr);
  EXPECT_EQ(grape2.ride.path->number, 3);
  EXPECT_EQ(grape2.ride.speed, 10);
  EXPECT_FALSE(grape2.ride.loop);
  // It stops at the end of the path, laid from where it stood.
  b.frames(2000);
  // Path 3 is about 265 units long, some 27 frames at 10 a frame, so the ride is long over. The
  // path is closed, which puts the button back at its start.
  EXPECT_FALSE(grape2.on_path);
  EXPECT_DOUBLE_EQ(grape2.x, start.x + path->points.back().x - path->points.front().x);
  EXPECT_DOUBLE_EQ(grape2.y, start.y + path->points.back().y - path->points.front().y);
  // No other button rides.
  EXPECT_FALSE(b.m.engine.find("nho1")->on_path);
}

// ---- Keyboard betting and pacing

TEST(KeyboardBetting, ThreeKeysWithTwoCreditsBetOnTheFirstTwoHandled) {
  Board b;
  b.m.s.seats[0].credits = 2;
  // From here, three frames hold just one accepting frame, so each key gets one chance and the two
  // credits run out within that frame.
  b.to_accepting_frame();
  b.key(Key::Q, true);
  b.key(Key::W, true);
  b.key(Key::E, true);
  b.frames(3);
  // Keys arrive in alphabetical order: E, Q, then W, which finds no credit.
  EXPECT_EQ(b.m.s.seats[0].stakes[2], 1);
  EXPECT_EQ(b.m.s.seats[0].stakes[0], 1);
  EXPECT_EQ(b.m.s.seats[0].potential_payouts[0], 5);
  EXPECT_EQ(b.m.s.seats[0].stakes[1], 0);
  EXPECT_EQ(b.m.s.seats[0].credits, 0);
  // No pressed flag and no popup for keys.
  EXPECT_EQ(b.m.s.fruit_button_held[7], 0);
  EXPECT_TRUE(b.popup_texts().empty());
}

TEST(KeyboardBetting, EveryLetterKeyBetsOnItsSquareAndBMNVNothing) {
  // Relies on the letters being consecutive values of Key.
  for (int k = static_cast<int>(Key::A); k <= static_cast<int>(Key::Z); ++k) {
    const Key key = static_cast<Key>(k);
    SCOPED_TRACE(key_name(key));
    Board b;
    b.to_accepting_frame();
    b.m.s.save_wanted = 0;
    b.key(key, true);
    b.frames(1);
    const auto q = square_of_key(key);
    // The sum over all bettable squares shows that the key placed no second bet elsewhere.
    double total = 0;
    for (int s : kBettableSquares) total += b.m.s.seats[0].stakes[static_cast<std::size_t>(s)];
    if (q) {
      EXPECT_EQ(b.m.s.seats[0].stakes[static_cast<std::size_t>(*q)], 1);
      EXPECT_EQ(total, 1);
    } else {
      EXPECT_TRUE(key == Key::B || key == Key::M || key == Key::N || key == Key::V);
      EXPECT_EQ(total, 0);
      EXPECT_EQ(b.m.s.seats[0].credits, 2000);
    }
  }
}

TEST(KeyboardBetting, KeyAndButtonTogetherEachBet) {
  Board b;
  // Both inputs must meet the same accepting frame: R bets on square 3 and the button on square
  // 15, so one frame takes two points.
  b.to_accepting_frame();
  b.key(Key::R, true);
  b.point("cup2");
  b.left(true);
  b.frames(1);
  EXPECT_EQ(b.m.s.seats[0].stakes[3], 1);
  EXPECT_EQ(b.m.s.seats[0].stakes[15], 1);
  EXPECT_EQ(b.m.s.seats[0].credits, 1998);
}

TEST(KeyboardBetting, PauseFreezesThePacingValue) {
  struct Case {
    double left_at;
    double bets_in_6_frames;
  };
  // A value frozen at 0 accepts in every frame, giving six bets in six frames; frozen at 1 or 2 it
  // accepts none.
  for (const Case c : {Case{0, 6}, Case{1, 0}, Case{2, 0}}) {
    SCOPED_TRACE(c.left_at);
    Board b;
    b.frames(1);
    b.m.s.paused = 1;
    b.m.s.bet_pacing = 40;
    b.m.s.bet_pacing_mod3 = c.left_at;
    b.key(Key::T, true);
    b.frames(6);
    EXPECT_EQ(b.m.s.seats[0].stakes[4], c.bets_in_6_frames);
    EXPECT_EQ(b.m.s.bet_pacing, 40);
    EXPECT_EQ(b.m.s.bet_pacing_mod3, c.left_at);
    // Counting resumes from where it stood.
    b.m.s.paused = 0;
    b.frames(1);
    EXPECT_EQ(b.m.s.bet_pacing, 41);
    // The value is worked out afresh from the counter: 41 mod 3 is 2, whatever value the case had
    // put there.
    EXPECT_EQ(b.m.s.bet_pacing_mod3, 2);
  }
}

}  // namespace
}  // namespace fr
