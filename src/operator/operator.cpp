#include "operator/operator.h"

namespace fr {

void click_counter_step(Machine&, CounterPrompt) {}
void draw_operator_panel(Machine&) {}
void draw_run_counters(Machine&) {}
void draw_statistics(Machine&) {}

}  // namespace fr
