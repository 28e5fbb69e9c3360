#pragma once
// The one settlement of a round, which every settling path calls (the decision, the bonus shows,
// the flying figures): the reserve's change, the won points, the latches and the books' entry.

#include <array>
#include <functional>

#include "state/machine.h"
#include "state/outcome_kind.h"

namespace fr {

using Won = std::array<double, kSeatCount>;  // what each seat wins

// Each seat's payout on square k (a square index; nothing for -1).
Won payouts_on(const Store& s, int k);

// The latches a settlement clears, so that their draws are made again for the next round.
enum Latch : unsigned {
  kDoubleStakesLatch = 1u << 0,  // double_stakes_draw_latched
  kUnbetLatch = 1u << 1,         // unbet_draw_latched
  kKindLatch = 1u << 2,          // outcome_kind_draw_latched
  kSquareLatch = 1u << 3,        // square_draw_latched
};

// What a settlement closes besides the money: the whole round (the payment flag, the round's
// settled and fixed flags), only the payment flag (a bonus show, whose round the show closes), or
// nothing (a flying figure, whose flight closed the round when it began).
enum class Closes : unsigned char { round, payment, nothing };

struct Settlement {
  double reserve_change;  // the stakes less what is paid, less the fee
  Won won;
  OutcomeKind kind;  // a win that pays nobody is booked as a loss
  unsigned latches = 0;
  Closes closes = Closes::round;
};

// Settles: the fee into the fee revenue, the reserve's change, the won points to the seats, then
// the books' entry, the latches and the flags. `extra`, when given, runs right after the reserve's
// change and before the won points (a character show's extra reads the reserve the stakes reached).
void settle(Machine& m, const Settlement& st, const std::function<void()>& extra = {});

}  // namespace fr
