#pragma once
// Stored values used as indexes. Every value of the store is a double, and one that a scenario, a
// prompt or a state file has set can hold anything: these conversions are defined for every double
// (NaN, infinities, huge values) and give -1 for a value that names nothing.

#include "state/squares.h"
#include "state/store.h"

namespace fr {

// v as an index into a table of `size` entries when v is a whole number in [0, size), else -1.
// The comparisons come first, so the conversion only ever sees a value that fits.
constexpr int index_in(double v, int size) {
  return v >= 0 && v < size && v == static_cast<double>(static_cast<int>(v)) ? static_cast<int>(v)
                                                                             : -1;
}

// A square 0 to 23.
constexpr int square_index(double v) { return index_in(v, kSquares); }

// A seat number 1 to 3 as the seat's index 0 to 2.
constexpr int seat_index(double seat_number) {
  const int i = index_in(seat_number - 1, kSeatCount);
  return i;
}

}  // namespace fr
