#pragma once
// What the front end's own layers (help, history, win banner, volume) read of the machine, in one
// place.

#include <array>

namespace fr {
struct Machine;
}

namespace fr::sdl {

struct BoardFacts {
  long frame = 0;
  int phase = 0;                // 0 idle, 1 and 2 running, 3 stopped; -1 for none of these
  int stop = 0;                 // the stop square, or -1
  std::array<double, 3> won{};  // the seats' won points not yet collected
  bool bonus_show = false;      // a show on a bonus square is running
  int bonus_selector = 0;       // the outcome selector: 8, 9, 10 are the character shows
  bool all_lamps = false;       // all lamps flash
};

BoardFacts read_facts(Machine& m);

}  // namespace fr::sdl
