#pragma once
// Whole reserve caps moved to the overflow revenue, worked out instead of subtracted one by one: a
// reserve of 1e20 over a cap of 1, or a cap of 0.000001, must not stop the frame.

namespace fr {

// What the loop "while reserve > cap: reserve -= cap, revenue += cap" leaves, bit for bit, for
// every input on which that loop ends (a cap that is not a finite number above 0 moves nothing).
void transfer_whole_caps(double& reserve, double& revenue, double cap);

// Whether a reserve cap can be used: a finite number above 0.
bool is_usable_cap(double cap);

}  // namespace fr
