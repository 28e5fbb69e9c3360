#pragma once
// Attract mode: a machine with coin slots whose seats have no credits left invites a coin (INSERT
// COIN over the board's own light run) after attract_after_s seconds without a key, a button or a
// coin. It only decides what is drawn: no field of the machine state changes for it.

#include <string_view>

#include "platform/input.h"
#include "state/machine.h"

namespace fr {

// What the invitation says.
inline constexpr std::string_view kInsertCoin = "INSERT COIN";

// Each frame, from the frame's input: sets m.inviting.
void update_invitation(Machine& m, const InputState& in);

}  // namespace fr
