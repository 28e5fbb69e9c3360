#include "state/kinds.h"

#include "round/objects.h"

namespace fr {

void register_round_kinds(KindRegistry& r) {
  r.add(
      "object18", [] { return make_sun(); }, "spr_mattroi");
  r.add("cl", [] { return make_start_button(); });
  r.add(
      "object29", [] { return make_lamp_square(); }, "spr_bongden3");
  r.add(
      "object53", [] { return make_collect_button(); }, "spr_chuyentien");
}

}  // namespace fr
