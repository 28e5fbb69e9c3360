/*
 * Gives the registry a name and a small factory for the betting objects, from the seat lamps to
 * the keyboard.
 */
#include "betting/kinds.h"

#include "betting/buttons.h"
#include "betting/objects.h"
#include "state/board_assets.h"

namespace fr {

// The lamps differ only in their seat number, which counts from 1 because SeatLamp subtracts 1 for
// its index.
void register_betting_kinds(KindRegistry& r) {
  r.add(
      "stt1", [] { return make_seat_lamp(1); }, "spr_bongden1");
  r.add(
      "stt2", [] { return make_seat_lamp(2); }, "spr_bongden1");
  r.add(
      "stt3", [] { return make_seat_lamp(3); }, "spr_bongden1");
  for (std::size_t i = 0; i < kFruitButtons.size(); ++i)
    r.add(kFruitButtons[i].name, [i] { return make_fruit_button(i); });
  r.add("glo_chuot", [] { return make_release_watcher(); });
  r.add("lenhve2", [] { return make_bet_popup(); });
  r.add("ban_phim", [] { return make_keyboard_betting(); });
}

}  // namespace fr
