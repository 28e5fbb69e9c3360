#pragma once
// The board objects of betting.

#include <memory>

#include "platform/object.h"
#include "state/object_kind.h"

namespace fr {

std::unique_ptr<Object> make_seat_lamp(int seat);              // stt1, stt2, stt3
std::unique_ptr<Object> make_fruit_button(ObjectKind button);  // a kind of kFruitButtons
std::unique_ptr<Object> make_release_watcher();                // glo_chuot
std::unique_ptr<Object> make_bet_popup();                      // lenhve2
std::unique_ptr<Object> make_keyboard_betting();               // ban_phim

}  // namespace fr
