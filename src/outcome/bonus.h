#pragma once
// The bonus shows of the bonus squares 9 and 21, one table row each, run once per frame by the
// outcome controller's bonus path while the show runs.

#include <span>
#include <string_view>

#include "state/machine.h"
#include "state/object_kind.h"

namespace fr {

// A bonus show: the outcome-kind draw that leads to it, its name for the players, the figure that
// the bonus path brings on (empty for none), whether the bonus path's siren sounds while it runs,
// and its routine (called every frame of the show with the stop square and the group draw).
struct BonusShow {
  int kind_draw;
  std::string_view name;
  ObjectKind figure;  // none: the show brings no figure
  bool path_siren;
  void (*run)(Machine& m, int stop_square, int variant);
};

// Every bonus show, in the order of their kind draws.
std::span<const BonusShow> bonus_shows();

// The show that an outcome-kind draw leads to, or nullptr.
const BonusShow* bonus_show_for(double kind_draw);

// The lamp show n (0 to 9): n is the number of unbet squares, at most 9, s the stop square, v the
// variant (the group draw; ignored by show 0).
void run_lamp_show(Machine& m, int n, int s, int v);

}  // namespace fr
