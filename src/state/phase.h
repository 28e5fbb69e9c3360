#pragma once
// Predicates on the round phase that several folders read.

#include "state/store.h"

namespace fr {

// The light has come to rest on the stop square.
inline bool light_stopped(const Store& s) { return s.phase == 3 && s.light_stopped == 1; }

}  // namespace fr
