// Money is conserved: over many seeded rounds with random bets, played like a player plays them
// (bet, start, wait for the result, then collect or re-bet), credits + won points + unsettled
// stakes + reserve + fee revenue + overflow revenue never change, frame by frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

// The selector values whose outcomes settle at the stop or at round-timer frame 300. The shows
// and flights are settled by their scripts and flying figures, and checked with those.
constexpr double kSettledHere[] = {0, 1, 2, 4, 5, 11, 12, 13, 14, 15, 16, 19, 20};

bool settled_here(double r) {
  for (double v : kSettledHere)
    if (v == r) return true;
  return false;
}

class Player {
 public:
  Player(Machine& m, unsigned seed) : m_(m), rng_(seed) {}

  double bets() const {
    double sum = 0;
    for (int k : kBettableSquares) {
      const auto i = static_cast<std::size_t>(k);
      sum += m_.s.avd_n[i] + m_.s.bvd_n[i] + m_.s.cvd_n[i];
    }
    return sum;
  }

  double money() const {
    const Store& s = m_.s;
    return s.sotien1 + s.sotien2 + s.sotien3 + s.diemtrung1 + s.diemtrung2 + s.diemtrung3 +
           (settled_ ? 0 : bets()) + s.tiendutru + s.tiendoanhthu + s.doanhthu;
  }

  // Each seat bets on a few squares from its credits, as the bet buttons do.
  void place_bets() {
    Store& s = m_.s;
    double* credits[3] = {&s.sotien1, &s.sotien2, &s.sotien3};
    std::array<double, 24>* named[3] = {&s.avd_n, &s.bvd_n, &s.cvd_n};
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

  // One frame with the given input; keeps the selector on the outcomes settled here.
  void frame(const InputState& in) {
    Store& s = m_.s;
    if (s.cambas <= 1 && !settled_here(s.rand4)) {
      s.rand4 = kSettledHere[pick(0, static_cast<int>(std::size(kSettledHere)) - 1)];
      s.nganc3 = 1;
      if (s.cambas == 1 && s.chobanbas == 1 && s.tinhtien == 0) s.chobanbas = 0;
    }
    const double rounds = s.solanbas;
    const double phase = s.cambas;
    m_.step(in);
    if (s.solanbas != rounds) settled_ = true;
    if (phase == 3 && s.cambas == 1) settled_ = false;  // the re-bet charged the stakes again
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
  int settled_rounds = 0;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    Machine m({}, seed);
    m.build_board();
    Player p(m, seed);
    Store& s = m.s;
    // Different houses: a poor reserve makes the unaffordable cases come up; fees of 0 to 3.
    if (seed % 3 == 0) s.tiendutru = 40;
    s.phigame = p.pick(0, 3);
    m.step({});
    const double money = p.money();
    auto check = [&](const char* when) {
      ASSERT_EQ(p.money(), money) << "seed " << seed << ", " << when << ", frame "
                                  << m.engine.frame();
    };
    p.place_bets();
    check("after betting");
    for (int round = 0; round < 10; ++round) {
      if (s.ngung_chay == 1 || p.pick(0, 1) == 0)
        p.click("cl");
      else
        p.press(Key::Right);
      check("at the start");
      for (int i = 0; i < 700 && !(s.cambas == 3 && s.nganlen == 0); ++i) {
        p.frame({});
        check("during the round");
      }
      ASSERT_EQ(s.cambas, 3) << "seed " << seed;
      ASSERT_EQ(s.nganlen, 0) << "seed " << seed;
      settled_rounds += s.chaybas2 == 1;
      const bool covered =
          s.tvao != 0 && s.tvao1 <= s.sotien1 && s.tvao2 <= s.sotien2 && s.tvao3 <= s.sotien3;
      if (covered && p.pick(0, 2) != 0) continue;  // re-bet at the next start
      if (p.pick(0, 1) == 0)
        p.press(Key::Up);
      else
        p.click("object53");
      check("after collecting");
      ASSERT_EQ(s.cambas, 0) << "seed " << seed;
      p.place_bets();
      check("after betting");
    }
  }
  EXPECT_GT(settled_rounds, 150);
}

}  // namespace
}  // namespace fr
