#include "board/kinds.h"

#include "betting/kinds.h"
#include "display/kinds.h"
#include "operator/kinds.h"
#include "outcome/kinds.h"
#include "round/kinds.h"
#include "state/kinds.h"

namespace fr {

const KindRegistry& game_kinds() {
  static const KindRegistry kinds = [] {
    KindRegistry r;
    register_state_kinds(r);
    register_betting_kinds(r);
    register_round_kinds(r);
    register_outcome_kinds(r);
    register_display_kinds(r);
    register_operator_kinds(r);
    return r;
  }();
  return kinds;
}

}  // namespace fr
