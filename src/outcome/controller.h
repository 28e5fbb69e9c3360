#pragma once
// The outcome controller xulybas, in the order its per-frame handler runs the halves.

#include <memory>

#include "platform/object.h"
#include "state/machine.h"

namespace fr {

// The outcome controller's board object (outcome_controller): the two halves, every frame.
std::unique_ptr<Object> make_outcome_controller();

// uncovered_payouts' value for a covered square, and so min_uncovered's when no square is
// uncovered.
inline constexpr double kCoveredMarker = 999999999;

// First half: rebuilds the exposure tables from the bets and makes the latched draws.
void update_exposure(Machine& m);

// Second half: the evaluation that sets the stop square, the settlement, the bonus path and the win
// chime.
void decide_outcome(Machine& m);

}  // namespace fr
