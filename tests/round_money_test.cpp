// Money is conserved: over many seeded rounds with random bets, played like a player plays them
// (bet, start, wait for the result, release a held board, then collect or re-bet), credits + won
// points + unsettled stakes + reserve + fee revenue + overflow revenue never change, frame by
// frame, whatever outcome the draws choose: ordinary wins, refunds, double stakes, the all-lamps
// show, the flights and the bonus shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "board/board.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

class Player {
 public:
  Player(Machine& m, unsigned seed) : m_(m), rng_(seed) {}

  double bets() const {
    double sum = 0;
    for (int k : kBettableSquares) {
      const auto i = static_cast<std::size_t>(k);
      sum += m_.s.seats[0].stakes[i] + m_.s.seats[1].stakes[i] + m_.s.seats[2].stakes[i];
    }
    return sum;
  }

  double money() const {
    const Store& s = m_.s;
    return s.seats[0].credits + s.seats[1].credits + s.seats[2].credits + s.seats[0].won_points +
           s.seats[1].won_points + s.seats[2].won_points + (settled_ ? 0 : bets()) + s.reserve +
           s.fee_revenue + s.overflow_revenue;
  }

  // Each seat bets on a few squares from its credits, as the bet buttons do.
  void place_bets() {
    Store& s = m_.s;
    double* credits[3] = {&s.seats[0].credits, &s.seats[1].credits, &s.seats[2].credits};
    std::array<double, 24>* named[3] = {&s.seats[0].stakes, &s.seats[1].stakes, &s.seats[2].stakes};
    const int squares = pick(0, 5);
    for (int i = 0; i < squares; ++i) {
      const int seat = pick(0, 2);
      const int sq = kBettableSquares[static_cast<std::size_t>(pick(0, 21))];
      const double amount = std::min<double>(pick(1, 12), *credits[seat]);
      *credits[seat] -= amount;
      (*named[seat])[static_cast<std::size_t>(sq)] += amount;
    }
    if (bets() > 0) settled_ = false;
  }

  // One frame with the given input.
  void frame(const InputState& in) {
    Store& s = m_.s;
    const double rounds = s.settled_rounds;
    const double phase = s.phase;
    run_frame(m_, in);
    if (s.settled_rounds != rounds) settled_ = true;
    if (phase == 3 && s.phase == 1) settled_ = false;  // the re-bet charged the stakes again
  }

  void press(Key k) {
    InputState in;
    in.keys.set(static_cast<std::size_t>(k));
    frame(in);
    frame({});
  }
  void click(std::string_view name) {
    const Object* o = m_.engine.find(name);
    InputState in;
    in.mouse_x = o->x;
    in.mouse_y = o->y;
    in.buttons[0] = true;
    frame(in);
    in.buttons[0] = false;
    frame(in);
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  Machine& m_;
  std::mt19937 rng_;
  bool settled_ = true;
};

TEST(Money, IsConservedOverManySeededRounds) {
  double settled_rounds = 0;
  int released = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    Machine m{.rng = RandomStreams(seed)};
    build_board(m);
    Player p(m, seed);
    Store& s = m.s;
    // Different houses: a poor reserve makes the unaffordable cases come up; fees of 0 to 3.
    if (seed % 3 == 0) s.reserve = 40;
    s.fee = p.pick(0, 3);
    run_frame(m, {});
    const double money = p.money();
    auto check = [&](const char* when) {
      ASSERT_EQ(p.money(), money) << "seed " << seed << ", " << when << ", frame "
                                  << m.engine.frame();
    };
    p.place_bets();
    check("after betting");
    for (int round = 0; round < 10; ++round) {
      if (s.paused == 1 || p.pick(0, 1) == 0)
        p.click("cl");
      else
        p.press(Key::Right);
      check("at the start");
      // Wait for the result; a flight holds the board until its touch has paid and the round
      // timer has reached 500, when the collect command releases and collects in one press.
      for (int i = 0; i < 1500 && !(s.phase == 3 && s.payout_running == 0) && s.phase != 0; ++i) {
        const int paying = static_cast<int>(s.min_uncovered_square);
        if (s.phase == 3 && s.payout_running == 1 &&
            s.lamp_flashing[static_cast<std::size_t>(paying)] == 1 && s.round_timer >= 500) {
          p.press(Key::Up);
          ++released;
        } else {
          p.frame({});
        }
        check("during the round");
      }
      if (s.phase == 0) {
        p.place_bets();
        check("after betting");
        continue;
      }
      ASSERT_EQ(s.phase, 3) << "seed " << seed;
      ASSERT_EQ(s.payout_running, 0) << "seed " << seed;
      const bool covered = s.table_stake != 0 && s.seats[0].round_stake <= s.seats[0].credits &&
                           s.seats[1].round_stake <= s.seats[1].credits &&
                           s.seats[2].round_stake <= s.seats[2].credits;
      if (covered && p.pick(0, 2) != 0) continue;  // re-bet at the next start
      if (p.pick(0, 1) == 0)
        p.press(Key::Up);
      else
        p.click("object53");
      check("after collecting");
      ASSERT_EQ(s.phase, 0) << "seed " << seed;
      p.place_bets();
      check("after betting");
    }
    settled_rounds += s.settled_rounds;
  }
  EXPECT_GT(settled_rounds, 150);
  EXPECT_GT(released, 0) << "some rounds were flights";
}

}  // namespace
}  // namespace fr
