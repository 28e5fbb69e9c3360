#include "betting/buttons.h"

#include "display/assets.h"
#include "operator/books.h"
#include "state/squares.h"

namespace fr {

const std::array<FruitButtonInfo, 22> kFruitButtons{{
    {"buoi1", &Store::clic_buoi1, true},         {"buoi2", &Store::clic_buoi2, false},
    {"chomchom1", &Store::clic_chomchom1, true}, {"chomchom2", &Store::clic_chomchom2, true},
    {"chuoi1", &Store::clic_chuoi1, true},       {"chuoi2", &Store::clic_chuoi2, true},
    {"duahau1", &Store::clic_duahau1, true},     {"duahau2", &Store::clic_duahau2, true},
    {"khe1", &Store::clic_khe1, true},           {"khe2", &Store::clic_khe2, false},
    {"mancau1", &Store::clic_mancau1, true},     {"mancau2", &Store::clic_mancau2, true},
    {"mit1", &Store::clic_mit1, true},           {"mit2", &Store::clic_mit2, true},
    {"nho1", &Store::clic_nho1, true},           {"nho2", &Store::clic_nho2, true},
    {"tao1", &Store::clic_tao1, true},           {"tao2", &Store::clic_tao2, true},
    {"xoai1", &Store::clic_xoai1, true},         {"xoai2", &Store::clic_xoai2, true},
    {"cup1", &Store::clic_cup1, true},           {"cup2", &Store::clic_cup2, true},
}};

namespace {

struct SeatBets {
  double Store::*active;
  double Store::*credits;
  std::array<double, 24> Store::*named;  // the master copy
  std::array<double, 24> Store::*array;
  std::array<double, 24> Store::*payout;
};

constexpr SeatBets kSeats[] = {
    {&Store::doanbasa, &Store::sotien1, &Store::avd_n, &Store::avd, &Store::avr},
    {&Store::doanbasb, &Store::sotien2, &Store::bvd_n, &Store::bvd, &Store::bvr},
    {&Store::doanbasc, &Store::sotien3, &Store::cvd_n, &Store::cvd, &Store::cvr},
};

}  // namespace

void bet_step(Machine& m, int q) {
  Store& s = m.s;
  const auto i = static_cast<std::size_t>(q);
  for (const SeatBets& seat : kSeats) {
    if (s.phase != 0 || s.bet_pacing_mod3 != 0 || s.*seat.active != 1 || s.*seat.credits < 1) continue;
    // Array and named copy move together; the payout follows the master copy, which a clear of
    // the board may have zeroed before the controller re-copied the arrays.
    (s.*seat.named)[i] += 1;
    (s.*seat.array)[i] += 1;
    (s.*seat.payout)[i] = (s.*seat.named)[i] * multiplier(q);
    s.*seat.credits -= 1;
    if (m.books) m.books->bet(static_cast<int>(&seat - kSeats) + 1, 1);
    m.engine.stop(snd::bet_beep);
    m.engine.play(snd::bet_beep);
  }
  s.save_wanted = 1;
}

}  // namespace fr
