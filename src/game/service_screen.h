#pragma once
// The service menu over the board (its logic and texts are the core's: operator/service_menu.h).

#include "operator/service_menu.h"

namespace fr::sdl {

class Screen;

void draw_service_menu(Screen& s, const ServiceView& v);
// INSERT COIN over the board, pulsing with the frame count.
void draw_invitation(Screen& s, long frame);

}  // namespace fr::sdl
