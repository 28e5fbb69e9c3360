#include "betting/buttons.h"

#include "books/books.h"
#include "state/board_assets.h"
#include "state/squares.h"

namespace fr {

const std::array<FruitButtonInfo, 22> kFruitButtons{{
    {"buoi1", 0, true},  {"buoi2", 1, false}, {"chomchom1", 2, true}, {"chomchom2", 3, true},
    {"chuoi1", 4, true}, {"chuoi2", 5, true}, {"duahau1", 6, true},   {"duahau2", 7, true},
    {"khe1", 8, true},   {"khe2", 9, false},  {"mancau1", 10, true},  {"mancau2", 11, true},
    {"mit1", 12, true},  {"mit2", 13, true},  {"nho1", 14, true},     {"nho2", 15, true},
    {"tao1", 16, true},  {"tao2", 17, true},  {"xoai1", 18, true},    {"xoai2", 19, true},
    {"cup1", 20, true},  {"cup2", 21, true},
}};

void bet_step(Machine& m, int q) {
  if (m.cabinet.door_open) return;
  Store& s = m.s;
  const auto i = static_cast<std::size_t>(q);
  for (std::size_t k = 0; k < s.seats.size(); ++k) {
    Seat& seat = s.seats[k];
    if (s.phase != 0 || s.bet_pacing_mod3 != 0 || seat.active != 1 || seat.credits < 1) continue;
    // Table and master copy move together; the payout follows the master copy, which a clear of
    // the board may have zeroed before the controller re-copied the table.
    seat.stakes[i] += 1;
    seat.stake_table[i] += 1;
    seat.potential_payouts[i] = seat.stakes[i] * multiplier(q);
    seat.credits -= 1;
    if (m.books) m.books->bet(static_cast<int>(k) + 1, 1);
    m.engine.stop(snd::bet_beep);
    m.engine.play(snd::bet_beep);
  }
  s.save_wanted = 1;
}

}  // namespace fr
