// How a machine's board is made: the game's kinds of object and the objects that the board makes
// at start, from the table of kinds (objects.def).

#include "board/board.h"

#include <array>

#include "board/kinds.h"
#include "board/object_table.h"
#include "state/machine.h"

namespace fr {
namespace {

// The kinds that the board makes, in the order it makes them (their rows' BOARD(n, ...)).
constexpr auto kBoardOrder = [] {
  constexpr std::size_t n = [] {
    std::size_t c = 0;
    for (const ObjectRow& r : kObjectRows) c += r.place.by == PlacedBy::board;
    return c;
  }();
  std::array<std::size_t, n> order{};
  order.fill(std::size(kObjectRows));
  for (std::size_t row = 0; row < std::size(kObjectRows); ++row)
    if (kObjectRows[row].place.by == PlacedBy::board)
      order.at(static_cast<std::size_t>(kObjectRows[row].place.order)) = row;
  return order;
}();
static_assert(
    [] {
      for (std::size_t row : kBoardOrder)
        if (row == std::size(kObjectRows)) return false;
      return kObjectRows[kBoardOrder[0]].kind == ObjectKind::start_up;
    }(),
    "the board's order numbers its kinds from 0, the start-up object first");

}  // namespace

void use_board_kinds(Machine& m) { m.engine.use_kinds(game_kinds()); }

void build_board(Machine& m) {
  use_board_kinds(m);
  for (std::size_t row : kBoardOrder) {
    const ObjectRow& r = kObjectRows[row];
    spawn_object(m.engine, r.kind, r.place.x, r.place.y);
  }
}

}  // namespace fr
