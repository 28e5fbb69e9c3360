#pragma once
// The game's pictures and sounds by name, with ids for the frame path. The front end draws and
// synthesizes them; the core knows only frame counts, sizes and lengths.

#include "platform/assets.h"

namespace fr {

namespace pic {
// The order of this list is the order of the picture table in assets.cpp.
enum : PictureId {
  spr_bongden3,    // lamp squares: 0 dark, 1-8 lit by group, 9-48 flashing (5 per group)
  spr_mattroi,     // the sun figure: frames 1-12 (0 unused)
  spr_bongden1,    // seat lamps: 0 off, 1-8 flicker
  spr_chuyentien,  // collect button: 0, 1
  cl,              // start button: 0, 1 (hover)
  thoatgame,       // exit button: 0, 1 (hover)
  huongdan,        // intro pointer: 0 moving hand, 1-5 hints
  cangquet,        // the sweeper
  lavomin2,
  tekomi2,
  rubaxo2,
  rong2,     // top-up marker
  tuong,     // still decoration
  phong1,    // decoration on path 4
  object24,  // decoration drifting right
  // fruit buttons: frame 0 plain, frame 1 hover
  buoi1,
  buoi2,
  chomchom1,
  chomchom2,
  chuoi1,
  chuoi2,
  duahau1,
  duahau2,
  khe1,
  khe2,
  mancau1,
  mancau2,
  mit1,
  mit2,
  nho1,
  nho2,
  tao1,
  tao2,
  xoai1,
  xoai2,
  cup1,
  cup2,
  // square pictures hinh0 ... hinh23 (none for 9 and 21)
  hinh0,
  hinh1,
  hinh2,
  hinh3,
  hinh4,
  hinh5,
  hinh6,
  hinh7,
  hinh8,
  hinh10,
  hinh11,
  hinh12,
  hinh13,
  hinh14,
  hinh15,
  hinh16,
  hinh17,
  hinh18,
  hinh19,
  hinh20,
  hinh22,
  hinh23,
  count
};
}  // namespace pic

namespace snd {
enum : SoundId { b1, b2, b3, bip1, bip2, bip3, bip4, bip5, win1, canhsat, count };
}  // namespace snd

const Assets& game_assets();

}  // namespace fr
