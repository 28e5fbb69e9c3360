// The start-up object: it fills the store with its start values and builds the board.

#include "board/object_table.h"
#include "board/objects.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

// The start-up object makes the kinds the table places by start-up (board/objects.def).
Object& spawn_placed(Machine& m, ObjectKind k) {
  const Place& at = object_row(k).place;
  return spawn_object(m.engine, k, at.x, at.y);
}

class Startup final : public Object {
 public:
  void on_create(Machine& m) override {
    spawn_placed(m, ObjectKind::intro_pointer);
    m.s = Store{};
    m.locals = ControllerLocals{};
    spawn_placed(m, ObjectKind::sweeper);
    if (m.s.board_built == 0) build(m);
  }

 private:
  static void spawn_lamp(Machine& m, double x, double y) {
    const int sq = square_at_lamp_point({x, y}).value_or(0);
    spawn_object(m.engine, ObjectKind::lamp_square, x, y, sq);
  }

  static void build(Machine& m) {
    for (int t = 1; t <= 7; ++t) {
      spawn_lamp(m, 190 + 80 * t, 200);
      spawn_lamp(m, 190 + 80 * t, 650);
    }
    for (int t = 1; t <= 5; ++t) {
      spawn_lamp(m, 270, 200 + 75 * t);
      spawn_lamp(m, 750, 200 + 75 * t);
    }
    spawn_placed(m, ObjectKind::collect_button);
    // The fruit buttons clockwise from the top-left corner, each on its square's button point.
    for (int s : kBettableSquares) {
      const SquareInfo& sq = square(s);
      spawn_object(m.engine, sq.button_kind, sq.button_at.x, sq.button_at.y);
    }
    m.s.board_built = 1;
  }
};

static_assert(object_row(ObjectKind::intro_pointer).place.by == PlacedBy::start_up);
static_assert(object_row(ObjectKind::sweeper).place.by == PlacedBy::start_up);
static_assert(object_row(ObjectKind::collect_button).place.by == PlacedBy::start_up);
static_assert(object_row(ObjectKind::lamp_square).place.by == PlacedBy::lamp_points);

}  // namespace

std::unique_ptr<Object> make_startup() { return make_object<Startup>(); }

}  // namespace fr
