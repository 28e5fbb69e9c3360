#pragma once
// The bonus shows of the bonus squares 9 and 21, called once per frame by the outcome controller's
// bonus path while the show runs.

#include "state/machine.h"

namespace fr {

// script_abas0 ... script_abas9: n is the script number, s the stop square, v the variant
// (group_draw; ignored by script_abas0).
void run_lamp_show(Machine& m, int n, int s, int v);

// lavo, kesan, mirotan.
void lavo(Machine& m);
void kesan(Machine& m);
void mirotan(Machine& m);

}  // namespace fr
