// taorabandau: fills the store with its start values and builds the board.

#include "state/machine.h"
#include "state/objects.h"
#include "state/squares.h"

namespace fr {
namespace {

// Fruit buttons in their creation order: clockwise from the top-left corner.
constexpr std::string_view kButtonOrder[] = {
    "duahau2", "chuoi1", "chomchom2", "cup1",    "khe1",    "buoi2",  "tao1", "nho2",
    "xoai1",   "xoai2",  "mit1",      "mancau2", "duahau1", "chuoi2", "cup2", "chomchom1",
    "khe2",    "buoi1",  "tao2",      "nho1",    "mit2",    "mancau1"};

class Startup final : public Object {
 public:
  // The order matters: anything that spawning huongdan writes to the store is wiped by the reset,
  // while what spawning cangquet writes is kept.
  void on_create(Machine& m) override {
    m.engine.spawn("huongdan", 440, 368);
    m.s = Store{};
    m.locals = ControllerLocals{};
    m.engine.spawn("cangquet", 970, 275);
    if (m.s.board_built == 0) build(m);
  }

 private:
  static void spawn_lamp(Machine& m, double x, double y) {
    // A point that is no lamp point falls back to square 0.
    const int sq = square_at_lamp_point({x, y}).value_or(0);
    m.engine.spawn("object29", x, y, sq);
  }

  static void build(Machine& m) {
    // The rows include the corners (x 270 to 750), so the side loops cover only y 275 to 575: 14 +
    // 10 = 24 lamps, none twice.
    for (int t = 1; t <= 7; ++t) {
      spawn_lamp(m, 190 + 80 * t, 200);
      spawn_lamp(m, 190 + 80 * t, 650);
    }
    for (int t = 1; t <= 5; ++t) {
      spawn_lamp(m, 270, 200 + 75 * t);
      spawn_lamp(m, 750, 200 + 75 * t);
    }
    m.engine.spawn("object53", 976, 610);
    for (std::string_view b : kButtonOrder) {
      // Dereferenced unchecked: each name in kButtonOrder must be a button name of the square
      // table.
      const SquareInfo& sq = square(*square_of_button(b));
      m.engine.spawn(sq.button, sq.button_at.x, sq.button_at.y);
    }
    m.s.board_built = 1;
  }
};

}  // namespace

std::unique_ptr<Object> make_startup() { return make_object<Startup>(); }

}  // namespace fr
