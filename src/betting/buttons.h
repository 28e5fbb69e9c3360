#pragma once
// The 22 fruit buttons in the order of their member table, with what differs between them, and
// the bet step that buttons and letter keys share.

#include <array>
#include <string_view>

#include "state/machine.h"
#include "state/object_kind.h"

namespace fr {

struct FruitButtonInfo {
  ObjectKind kind;
  int held_flag;     // its element of the store's fruit_button_held
  bool hover_frame;  // pomelo2 and starfruit2 have none
};

// Member table order: pomelo1 first, trophy2 last. The popup draws in this order.
extern const std::array<FruitButtonInfo, 22> kFruitButtons;

// Bets one point on square q from the active seat when the table is open, the pacing allows it
// and the seat has a credit; marks the state changed either way.
void bet_step(Machine& m, int q);

}  // namespace fr
