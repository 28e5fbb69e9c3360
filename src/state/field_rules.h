#pragma once
// What each stored field may hold, by its meaning: a second table beside fields.def, keyed by the
// stored name. A state file is checked against it before any value reaches the machine, and every
// save is checked against it before it is written, so that the file always reads back.

#include <string>
#include <string_view>

#include "state/store.h"

namespace fr {

enum class ValueKind : unsigned char {
  number,    // any finite number (coordinates, tables worked out every frame, working values)
  money,     // an amount of either sign within lo .. hi: credits, bets, won points, reserve,
             // revenues, fee
  cap,       // the reserve cap: a finite number above 0, at most hi
  flag,      // 0 or 1
  whole,     // a whole number from lo to hi: phases, squares, seats, modes, stages, slots
  count,     // a whole number from 0: frame and click counters
  range,     // a finite number from lo to hi: the light position (fractional between squares), the
             // frame counter (set from the light position)
  constant,  // a constant table: exactly its start values
};

struct FieldRule {
  ValueKind kind = ValueKind::number;
  double lo = 0, hi = 0;  // money, whole and range
};

// The rule of a field of the table (numbered scalars share their family's rule: avd7 as avd);
// nullptr for a name without one.
const FieldRule* field_rule(std::string_view stored_name);

// Why v is not a value the rule allows, as a phrase ("is not 0 or 1"); empty when it is. start
// is the field's start value (what a constant must hold).
std::string rule_violation(const FieldRule& rule, double v, double start);

// Checks every field of a store and the controller's values; the first value out of its range,
// as "field NAME[i] = V is not ...", or empty.
std::string check_store(const Store& s, const ControllerLocals& l);

}  // namespace fr
