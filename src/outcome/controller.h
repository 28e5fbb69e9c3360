#pragma once
// The outcome controller xulybas, in the order its per-frame handler runs the halves.

#include "state/machine.h"

namespace fr {

// First half: rebuilds the exposure tables from the bets and makes the latched draws.
void update_exposure(Machine& m);

// Second half: the evaluation that sets the stop square, the settlement, the bonus path and the win chime.
void decide_outcome(Machine& m);

}  // namespace fr
