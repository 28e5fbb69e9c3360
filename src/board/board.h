#pragma once
// The board of a machine: its kinds of object, the objects there from the start, and its frame.

#include "board/frame.h"
#include "state/machine.h"

namespace fr {

// Gives the machine's engine the game's kinds of object, so that it makes them by name.
void use_board_kinds(Machine& m);

// Builds the board: the game's kinds, then the start-up object and every object that the board
// makes at start (the start-up object makes the rest).
void build_board(Machine& m);

}  // namespace fr
