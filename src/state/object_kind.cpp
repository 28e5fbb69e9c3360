/*
 * Translates between object kinds and their names in both directions. A per-square kind has a name
 * for each bettable square, its prefix plus the square number; other kinds use their stored name
 * alone. Both tables are built on first use, and the reverse map's keys are views into the first
 * table's strings, so those must never change.
 */
#include "state/object_kind.h"

#include <string>
#include <unordered_map>

#include "state/squares.h"

namespace fr {
namespace {

// The names of the per-square kinds' objects, made once; they live as long as the program, as
// board names must.
using SquareNames = std::array<std::string, kSquares>;
const std::array<SquareNames, kObjectKinds>& square_names() {
  static const std::array<SquareNames, kObjectKinds> names = [] {
    std::array<SquareNames, kObjectKinds> n;
    for (std::size_t k = 0; k < kObjectKinds; ++k) {
      if (!one_per_square(static_cast<ObjectKind>(k))) continue;
      // Squares outside this list keep an empty string, which square_object_name returns as "no
      // object".
      for (int s : kBettableSquares)
        n[k][static_cast<std::size_t>(s)] =
            std::string(detail::kObjectKindNames[k]) + std::to_string(s);
    }
    return n;
  }();
  return names;
}

}  // namespace

std::string_view square_object_name(ObjectKind k, int s) {
  // The kind is tested first because one_per_square indexes an array with it, and none equals
  // count, one past the end.
  if (k >= ObjectKind::count || !one_per_square(k) || s < 0 || s >= kSquares) return {};
  return square_names()[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)];
}

ObjectKind object_kind_named(std::string_view name) {
  static const std::unordered_map<std::string_view, ObjectKind> kinds = [] {
    std::unordered_map<std::string_view, ObjectKind> m;
    for (std::size_t i = 0; i < kObjectKinds; ++i) {
      const auto k = static_cast<ObjectKind>(i);
      if (!one_per_square(k)) {
        m.emplace(object_kind_name(k), k);
        continue;
      }
      for (int s : kBettableSquares) m.emplace(square_object_name(k, s), k);
    }
    return m;
  }();
  auto it = kinds.find(name);
  return it == kinds.end() ? ObjectKind::none : it->second;
}

}  // namespace fr
