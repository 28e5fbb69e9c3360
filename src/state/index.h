#pragma once
// The one way a stored number becomes an index or a count. Stored values are doubles that a state
// file, a scenario or an operator prompt may have set to anything: a plain static_cast of NaN, an
// infinity or 1e20 to int is undefined, so every conversion in frame code goes through here.

#include <cmath>
#include <limits>
#include <optional>

namespace fr {

// The whole number v holds when it is one of 0 .. size-1; nullopt for anything else (a fraction,
// a negative, NaN, an infinity, a value beyond the table).
constexpr std::optional<int> to_index(double v, int size) {
  if (!(v >= 0) || !(v < static_cast<double>(size))) return std::nullopt;
  const int k = static_cast<int>(v);
  if (static_cast<double>(k) != v) return std::nullopt;
  return k;
}

// v cut toward zero, as a static_cast does where it is defined; nullopt where it is not (NaN, an
// infinity, beyond int).
constexpr std::optional<int> to_whole_int(double v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
  if (!(v > lo - 1) || !(v < hi + 1)) return std::nullopt;
  return static_cast<int>(v);
}

// The same as an index, -1 for a value that names nothing.
constexpr int index_in(double v, int size) { return to_index(v, size).value_or(-1); }

// A square 0 to 23, or -1.
constexpr int square_index(double v) { return index_in(v, 24); }

// A seat number 1 to 3 as the seat's index 0 to 2, or -1.
constexpr int seat_index(double seat_number) { return index_in(seat_number - 1, 3); }

}  // namespace fr

namespace fr {

struct Machine;
class Object;

// A stored picture-frame number as a frame of the object's picture: frame 0 when the value is no
// frame of it.
int frame_within_picture(const Machine& m, const Object& o, double v);

}  // namespace fr
