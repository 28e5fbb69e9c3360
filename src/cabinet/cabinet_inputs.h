#pragma once
// The cabinet's coin slots and door switch, read from the encoder's key edges at the start of a
// frame, before the frame's bets, starts and collects, and behind whatever holds the frame loop
// (a prompt), so that no coin waits for the player to close it.

#include <vector>

#include "platform/input.h"
#include "state/machine.h"

namespace fr {

// Credits each new coin to its seat, stops a jammed slot until it is released and follows the door
// switch; every change is booked.
void read_cabinet_inputs(Machine& m, const InputState& in);

// The same while a prompt holds the frame loop: the coins and the door of the timed input are
// booked and committed at once, as the frame's save step would.
void read_cabinet_inputs_behind(Machine& m, const InputState& in);

// Whether the settings put a coin slot or the door on the key.
bool is_cabinet_key(const Settings& st, Key k);
// The keys the settings give the coin slots and the door.
std::vector<Key> cabinet_keys(const Settings& st);

}  // namespace fr
