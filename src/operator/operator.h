#pragma once
// Operator hooks that other subsystems call.

#include "state/machine.h"

namespace fr {

// The click-counter prompts of the sun figure (fee) and the sweeper (reserve), in the order of
// their table.
enum class CounterPrompt { fee, reserve };
void click_counter_step(Machine& m, CounterPrompt which);

// The panel's two totals, recomputed while the machine is idle.
void update_panel_totals(Store& s);

// The places of the operator's texts in the board text (drawn only in a display mode).
void draw_operator_panel(Machine& m);
void draw_run_counters(Machine& m);
void draw_statistics(Machine& m);

}  // namespace fr
