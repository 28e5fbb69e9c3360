#pragma once
// Round sequencing: the rules that several round objects share (the reserve transfer, the stopped
// test, the start of a run and the fresh draws of a new round).

#include "state/indexes.h"
#include "state/machine.h"
#include "state/phase.h"

namespace fr {

// Moves whole caps of the reserve into the overflow revenue while the reserve is above its cap.
// A cap of 0 or below would never end the loop: the transfer is then skipped.
void transfer_reserve_overflow(Machine& m);

// The start of a run from phase 0. full is false for the attract start, which keeps the run stage,
// the round timer and the round flags as they are.
void start_run(Machine& m, bool full);

// The player's start: the re-bet from phase 3 when every seat covers its bets, then the start.
void player_start(Machine& m);

// Clears the latches of the draws that a new round makes afresh; covered_draw with them unless
// keep_covered_draw.
void clear_round_draws(Store& s, bool keep_covered_draw);

// Moves every seat's won points into its credits.
void collect_won_points(Machine& m);

// The clearing collect of phase 3: won points into credits, and after a stop the bets leave the
// board (they are not refunded) and the phase returns to 0. The pause block's form also zeroes the
// round timer and keeps covered_draw and its latch.
void collect_and_clear(Machine& m, bool pause);

// The collect command of the collect button (Up arrow or click).
void collect_command(Machine& m);

}  // namespace fr
