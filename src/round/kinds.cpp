#include "state/kinds.h"

#include "round/round_figures.h"

namespace fr {

void register_round_kinds(KindRegistry& r) {
  r.add("cangquet", [] { return make_sweeper(); });
  for (std::string_view figure : {"lavomin2", "tekomi2", "rubaxo2"})
    r.add(figure, [] { return make_character_figure(); });
}

}  // namespace fr
