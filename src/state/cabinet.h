#pragma once
// What the machine remembers of its cabinet's inputs from frame to frame: the coin slots' pulses
// and the door switch. Times are microseconds on the clock of the input (platform/input.h): the
// driver's for timed input, the frame count at the settings' frame rate for untimed input.

#include <array>
#include <cstdint>

namespace fr {

struct CoinSlot {
  bool down = false;            // the slot's pulse line, as its last edge left it
  std::int64_t down_since = 0;  // when its pulse began
  std::int64_t last_pulse = 0;  // when the last pulse began
  bool pulsed = false;          // a pulse has begun since the start
  bool jammed = false;          // held too long: no coins until it is released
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
