#pragma once
// The board's own objects: start-up, the screen, the frame counters, the exit button and
// decoration.

#include <memory>

#include "platform/object.h"

namespace fr {

std::unique_ptr<Object> make_startup();           // taorabandau
std::unique_ptr<Object> make_screen();            // tammanhinh
std::unique_ptr<Object> make_clock_tick();        // clock_tick
std::unique_ptr<Object> make_round_timer();       // tao_score
std::unique_ptr<Object> make_intro_pointer();     // intro_pointer
std::unique_ptr<Object> make_exit_button();       // exit_button
std::unique_ptr<Object> make_drifter();           // drifting_decoration
std::unique_ptr<Object> make_path_decoration();   // path_decoration
std::unique_ptr<Object> make_still_decoration();  // wall_decoration

}  // namespace fr
