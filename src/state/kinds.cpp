/*
 * Pairs stored kind names with lambdas that call the object factories, so an object can be made
 * from its name. Names need not resemble their factories: tao_score gives the round timer.
 */
#include "state/kinds.h"

#include "state/objects.h"

namespace fr {

void register_state_kinds(KindRegistry& r) {
  r.add("taorabandau", [] { return make_startup(); });
  r.add("tammanhinh", [] { return make_screen(); });
  r.add("clock_tick", [] { return make_clock_tick(); });
  r.add("tao_score", [] { return make_round_timer(); });
  r.add("huongdan", [] { return make_intro_pointer(); });
  r.add("thoatgame", [] { return make_exit_button(); });
  r.add("object24", [] { return make_drifter(); });
  r.add("phong1", [] { return make_path_decoration(); });
  r.add("tuong", [] { return make_still_decoration(); });
}

}  // namespace fr
