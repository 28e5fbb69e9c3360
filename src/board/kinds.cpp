/*
 * Builds the registry from which the engine makes board objects by name. It walks kObjectRows and
 * pairs each row with the maker at the same index in kMake, registering a kind once, or once per
 * bettable square.
 */
#include "board/kinds.h"

#include "betting/objects.h"
#include "board/object_table.h"
#include "board/objects.h"
#include "display/board_text.h"
#include "display/objects.h"
#include "operator/objects.h"
#include "outcome/controller.h"
#include "round/objects.h"
#include "round/round_figures.h"
#include "state/squares.h"

namespace fr {
namespace {

using Make = std::unique_ptr<Object> (*)(int square);

// How each kind is made, by row of the table; a kind made PLAIN gives no object, and the engine
// makes a plain picture object instead.
#define PLAIN nullptr
// Both arrays expand the same objects.def, so a row number picks matching entries in each; the row
// also serves as the rank.
constexpr Make kMake[] = {
#define OBJECT(id, make, picture, step, place)                   \
  [](int square) -> std::unique_ptr<Object> {                    \
    [[maybe_unused]] constexpr ObjectKind kind = ObjectKind::id; \
    static_cast<void>(square);                                   \
    return make;                                                 \
  },
#include "board/objects.def"
};
#undef PLAIN

}  // namespace

const KindRegistry& game_kinds() {
  static const KindRegistry kinds = [] {
    KindRegistry r;
    for (std::size_t row = 0; row < std::size(kObjectRows); ++row) {
      const ObjectRow& o = kObjectRows[row];
      const Make make = kMake[row];
      const int id = static_cast<int>(o.kind);
      const int rank = static_cast<int>(row);
      if (!one_per_square(o.kind)) {
        r.add(object_kind_name(o.kind), {id, [make] { return make(-1); }, o.picture, rank});
        continue;
      }
      // The squares of one kind share its id, picture and rank; only the name and the number
      // passed to the maker differ.
      for (int s : kBettableSquares)
        r.add(square_object_name(o.kind, s), {id, [make, s] { return make(s); }, o.picture, rank});
    }
    return r;
  }();
  return kinds;
}

}  // namespace fr
