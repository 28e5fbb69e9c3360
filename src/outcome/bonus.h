#pragma once
// The bonus shows of the bonus squares 9 and 21, the FR_BONUS_SHOW rows of the outcome-kind table,
// run once per frame by the outcome controller's bonus path while the show runs.

#include <span>
#include <string_view>

#include "state/machine.h"
#include "state/object_kind.h"
#include "state/outcome_kind.h"

namespace fr {

// A bonus show, as its row of the outcome-kind table (outcome_kinds.def) gives it: the draw that
// leads to it, the kind it settles as, its name for the players, the figure that the bonus path
// brings on (empty for none), whether the bonus path's siren sounds while it runs, and its routine
// (called every frame of the show with the stop square and the group draw).
struct BonusShow {
  int kind_draw;
  OutcomeKind kind;
  std::string_view name;
  ObjectKind figure;  // none: the show brings no figure
  bool path_siren;
  void (*routine)(Machine& m, int stop_square, int variant, OutcomeKind kind);

  void run(Machine& m, int stop_square, int variant) const {
    routine(m, stop_square, variant, kind);
  }
};

// Every bonus show, in the order of their kind draws.
std::span<const BonusShow> bonus_shows();

// The show that an outcome-kind draw leads to, or nullptr.
const BonusShow* bonus_show_for(double kind_draw);

// The lamp show n (0 to 9): n is the number of unbet squares, at most 9, s the stop square, v the
// variant (the group draw; ignored by show 0); its payment settles as `kind`.
void run_lamp_show(Machine& m, int n, int s, int v, OutcomeKind kind);

}  // namespace fr
