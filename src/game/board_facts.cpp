#include "game/board_facts.h"

#include "outcome/outcome_kinds.h"
#include "state/index.h"
#include "state/machine.h"
#include "state/phase.h"
#include "state/squares.h"

namespace fr::sdl {

BoardFacts read_facts(Machine& m) {
  const Store& s = m.s;
  BoardFacts f;
  f.frame = m.engine.frame();
  f.phase = index_in(s.phase, 4);  // -1 for a value that is no phase
  f.stop = square_index(s.stop_square);
  f.won = {s.seats[0].won_points, s.seats[1].won_points, s.seats[2].won_points};
  // The show on a bonus square runs while the stopped round is not yet closed.
  f.bonus_show = f.phase == Phase::stopped && is_bonus_square(f.stop) && s.round_settled == 0 &&
                 s.outcome_fixed == 1;
  f.bonus_selector = index_in(s.outcome_kind_draw, kKindDraws);
  f.all_lamps = s.all_lamps_flashing == 1;
  return f;
}

}  // namespace fr::sdl
