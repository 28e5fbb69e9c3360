#pragma once
// What the machine remembers of its cabinet's inputs from frame to frame: the coin slots' pulses
// and the door switch. Times are frame numbers of the machine's frame count.

#include <array>

namespace fr {

struct CoinSlot {
  bool down = false;     // the slot's pulse line, as the last frame saw it
  long down_since = 0;   // the frame its pulse began
  long last_pulse = -1;  // the frame the last pulse began (-1: none yet)
  bool jammed = false;   // held too long: no coins until it is released
};

struct CabinetInputs {
  std::array<CoinSlot, 3> slots{};
  // The door is open: no bets, no start, no collect (a running round still finishes and settles).
  bool door_open = false;
  // An operator display mode was off at some frame since the machine was locked: turning one on
  // then clears the lock.
  bool operator_mode_was_off = false;
};

}  // namespace fr
