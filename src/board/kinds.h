#pragma once
// Every kind of board object of the game.

#include "platform/engine.h"

namespace fr {

// All kinds of the game, registered once.
const KindRegistry& game_kinds();

}  // namespace fr
