/*
 * Enters factories for the round's board objects in the registry by kind name, some with a picture
 * name; every bonus show that names a figure gets the same character factory under that name.
 */
#include "round/kinds.h"

#include "outcome/bonus.h"
#include "round/objects.h"
#include "round/round_figures.h"

namespace fr {

void register_round_kinds(KindRegistry& r) {
  r.add(
      "object18", [] { return make_sun(); }, "spr_mattroi");
  r.add("cl", [] { return make_start_button(); });
  r.add(
      "object29", [] { return make_lamp_square(); }, "spr_bongden3");
  r.add(
      "object53", [] { return make_collect_button(); }, "spr_chuyentien");
  r.add("cangquet", [] { return make_sweeper(); });
  // The figures that bonus shows bring on.
  for (const BonusShow& show : bonus_shows())
    if (!show.figure.empty()) r.add(show.figure, [] { return make_character_figure(); });
}

}  // namespace fr
