// How a machine is made: every kind of board object, the frame order and the objects that exist
// from the start. This is the only place that knows all of them.

#include <array>

#include "board/kinds.h"
#include "board/objects.h"
#include "state/board_assets.h"
#include "state/machine.h"

namespace fr {
namespace {

Services with_fallbacks(Services s, Prompter& p, SoundOut& so, Window& w, Advertising& a) {
  if (!s.prompter) s.prompter = &p;
  if (!s.sound) s.sound = &so;
  if (!s.window) s.window = &w;
  if (!s.ads) s.ads = &a;
  return s;
}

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

Machine::Machine(Settings st, std::uint64_t seed, Services sv)
    : settings(std::move(st)),
      rng(seed),
      services(with_fallbacks(sv, cancel_prompter_, silent_sound_, no_window_, banner_)),
      engine(*this, game_assets(), game_kinds(), services) {}

Machine::~Machine() = default;

void Machine::build_board() {
  for (std::size_t row : kBoardOrder) {
    const ObjectRow& r = kObjectRows[row];
    spawn_object(engine, r.kind, r.place.x, r.place.y);
  }
}

}  // namespace fr
