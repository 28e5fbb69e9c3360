#pragma once
// The outcome-kind table (outcome_kinds.def): its size, which is the outcome-kind draw's range.

namespace fr {

// How many values the outcome-kind draw takes: 0 to kKindDraws - 1, one per row.
inline constexpr int kKindDraws = 0
#define FR_OUTCOME(...) +1
#define FR_BONUS_SHOW(...) +1
#include "outcome/outcome_kinds.def"
#undef FR_OUTCOME
#undef FR_BONUS_SHOW
    ;

// The rows are in the order of their draws, from 0.
static_assert(
    [] {
      int next = 0;
      bool in_order = true;
#define FR_OUTCOME(draw, ...) in_order = in_order && (draw) == next++;
#define FR_BONUS_SHOW(draw, ...) in_order = in_order && (draw) == next++;
#include "outcome/outcome_kinds.def"
#undef FR_OUTCOME
#undef FR_BONUS_SHOW
      return in_order;
    }(),
    "outcome_kinds.def: one row per draw, from 0 up");

}  // namespace fr
