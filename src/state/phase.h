#pragma once
// Predicates on the machine's state that several folders read.

#include "state/store.h"

namespace fr {

// The light has come to rest on the stop square.
inline bool light_stopped(const Store& s) { return s.phase == 3 && s.light_stopped == 1; }

// An operator display mode (1 to 4) is on, which only a valid operator code turns on: the
// operator's prompts and the top-up open only then.
inline bool operator_mode_on(const Store& s) { return s.display_mode >= 1 && s.display_mode <= 4; }

}  // namespace fr
