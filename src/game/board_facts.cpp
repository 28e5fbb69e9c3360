#include "game/board_facts.h"

#include "state/machine.h"

namespace fr::sdl {
namespace {
double value(Machine& m, std::string_view name) {
  auto ref = parse_value_ref(name);
  return ref ? value_at(*ref, m.s, m.locals) : 0;
}
}  // namespace

BoardFacts read_facts(Machine& m) {
  BoardFacts f;
  f.frame = m.engine.frame();
  f.phase = static_cast<int>(value(m, "cambas"));
  f.stop = static_cast<int>(value(m, "d2"));
  f.won = {value(m, "diemtrung1"), value(m, "diemtrung2"), value(m, "diemtrung3")};
  // The show on a bonus square runs while the stopped round is not yet closed.
  f.bonus_show = f.phase == 3 && (f.stop == 9 || f.stop == 21) && value(m, "tinhtien") == 0 &&
                 value(m, "chobanbas") == 1;
  f.bonus_selector = static_cast<int>(value(m, "rand4"));
  f.all_lamps = value(m, "tatcasang") == 1;
  return f;
}

}  // namespace fr::sdl
