#pragma once
// Every subsystem registers its board object kinds here under their names.

#include "platform/engine.h"

namespace fr {

void register_state_kinds(KindRegistry& r);
void register_betting_kinds(KindRegistry& r);
void register_round_kinds(KindRegistry& r);
void register_outcome_kinds(KindRegistry& r);
void register_display_kinds(KindRegistry& r);
void register_operator_kinds(KindRegistry& r);

// All kinds of the game, registered once.
const KindRegistry& game_kinds();

}  // namespace fr
