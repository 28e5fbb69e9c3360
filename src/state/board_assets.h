#pragma once
// The game's pictures and sounds by name, with ids for the frame path. The front end draws and
// synthesizes them; the core knows only frame counts, sizes and lengths.

#include "platform/assets.h"

namespace fr {

namespace pic {
// The order of this list is the order of the picture table in assets.cpp.
enum : PictureId {
  lamp,            // lamp squares: 0 dark, 1-8 lit by group, 9-48 flashing (5 per group)
  sun,             // the sun figure: frames 1-12 (0 unused)
  seat_lamp,       // seat lamps: 0 off, 1-8 flicker
  collect_button,  // collect button: 0, 1
  cl,              // start button: 0, 1 (hover)
  exit_button,     // exit button: 0, 1 (hover)
  intro_pointer,   // intro pointer: 0 moving hand, 1-5 hints
  sweeper,         // the sweeper
  character1,
  character2,
  character3,
  top_up_marker,        // top-up marker
  wall_decoration,      // still decoration
  path_decoration,      // decoration on path 4
  drifting_decoration,  // decoration drifting right
  // fruit buttons: frame 0 plain, frame 1 hover
  pomelo1,
  pomelo2,
  rambutan1,
  rambutan2,
  banana1,
  banana2,
  watermelon1,
  watermelon2,
  starfruit1,
  starfruit2,
  custard_apple1,
  custard_apple2,
  jackfruit1,
  jackfruit2,
  grape1,
  grape2,
  apple1,
  apple2,
  mango1,
  mango2,
  trophy1,
  trophy2,
  // square pictures square_picture0 ... square_picture23 (none for 9 and 21)
  square_picture0,
  square_picture1,
  square_picture2,
  square_picture3,
  square_picture4,
  square_picture5,
  square_picture6,
  square_picture7,
  square_picture8,
  square_picture10,
  square_picture11,
  square_picture12,
  square_picture13,
  square_picture14,
  square_picture15,
  square_picture16,
  square_picture17,
  square_picture18,
  square_picture19,
  square_picture20,
  square_picture22,
  square_picture23,
  count
};
}  // namespace pic

namespace snd {
enum : SoundId {
  tick1,
  tick2,
  tick3,
  bet_beep,
  bonus_stop,
  top_prize_stop,
  show_step,
  show_end,
  win_chime,
  siren,
  coin,  // a coin taken by a coin slot
  count
};
}  // namespace snd

const Assets& game_assets();

}  // namespace fr
