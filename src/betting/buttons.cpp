/*
 * Holds the button table and the one step that turns a held button or key into a bet. The step
 * goes through the seats, and a seat that passes the phase, pacing, active and credit tests moves
 * one credit onto the square. Its payout, the books and the beep follow in the same pass.
 */
#include "betting/buttons.h"

#include "books/books.h"
#include "books/play_gate.h"
#include "state/board_assets.h"
#include "state/phase.h"
#include "state/squares.h"

namespace fr {

const std::array<FruitButtonInfo, 22> kFruitButtons{{
    {ObjectKind::pomelo_button_1, 0, true},      {ObjectKind::pomelo_button_2, 1, false},
    {ObjectKind::rambutan_button_1, 2, true},    {ObjectKind::rambutan_button_2, 3, true},
    {ObjectKind::banana_button_1, 4, true},      {ObjectKind::banana_button_2, 5, true},
    {ObjectKind::watermelon_button_1, 6, true},  {ObjectKind::watermelon_button_2, 7, true},
    {ObjectKind::starfruit_button_1, 8, true},   {ObjectKind::starfruit_button_2, 9, false},
    {ObjectKind::mangosteen_button_1, 10, true}, {ObjectKind::mangosteen_button_2, 11, true},
    {ObjectKind::jackfruit_button_1, 12, true},  {ObjectKind::jackfruit_button_2, 13, true},
    {ObjectKind::grape_button_1, 14, true},      {ObjectKind::grape_button_2, 15, true},
    {ObjectKind::apple_button_1, 16, true},      {ObjectKind::apple_button_2, 17, true},
    {ObjectKind::mango_button_1, 18, true},      {ObjectKind::mango_button_2, 19, true},
    {ObjectKind::trophy_button_1, 20, true},     {ObjectKind::trophy_button_2, 21, true},
}};

void bet_step(Machine& m, int q) {
  // A refusal here leaves the state unmarked, unlike a seat that fails the tests in the loop.
  if (!allowed(m, Action::bet)) return;
  Store& s = m.s;
  const auto i = static_cast<std::size_t>(q);
  for (std::size_t k = 0; k < s.seats.size(); ++k) {
    Seat& seat = s.seats[k];
    if (s.phase != Phase::idle || s.bet_pacing_mod3 != 0 || seat.active != 1 || seat.credits < 1)
      continue;
    // Table and master copy move together; the payout follows the master copy, which a clear of
    // the board may have zeroed before the controller re-copied the table.
    seat.stakes[i] += 1;
    seat.stake_table[i] += 1;
    // Worked out afresh from the whole stake: a fifth point at a multiplier of 10 gives 50.
    seat.potential_payouts[i] = seat.stakes[i] * multiplier(q);
    // The test for at least 1 credit keeps this from going below zero.
    seat.credits -= 1;
    // The books count seats from 1, the array from 0.
    if (m.books) m.books->bet(static_cast<int>(k) + 1, 1);
    m.engine.stop(snd::bet_beep);
    m.engine.play(snd::bet_beep);
  }
  s.save_wanted = 1;
}

}  // namespace fr
