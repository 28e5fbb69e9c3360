#pragma once
// The board objects of start-up, the screen, the frame counters, the exit button and decoration.

#include <memory>

#include "platform/object.h"

namespace fr {

std::unique_ptr<Object> make_startup();           // taorabandau
std::unique_ptr<Object> make_screen();            // tammanhinh
std::unique_ptr<Object> make_clock_tick();        // clock_tick
std::unique_ptr<Object> make_round_timer();       // tao_score
std::unique_ptr<Object> make_intro_pointer();     // huongdan
std::unique_ptr<Object> make_exit_button();       // thoatgame
std::unique_ptr<Object> make_drifter();           // object24
std::unique_ptr<Object> make_path_decoration();   // phong1
std::unique_ptr<Object> make_still_decoration();  // tuong

}  // namespace fr
