#pragma once
// The outcome decision's view of the machine: what it reads that could change during a run.

#include "state/machine.h"

namespace fr {

// Takes the reserve margin (reserve − fee) and the seats' credit total as they stand at the start
// of a run. From then until the light has stopped and the decision has closed, the decision reads
// these instead of the live values, so that an operator prompt during the run (reserve, fee, a
// seat's credits) cannot change the stop square that the light is already steering for.
void fix_decision_inputs(Machine& m);

}  // namespace fr
