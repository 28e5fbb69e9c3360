/*
 * Mouse events only record a time; the per-frame update alone calls SDL, and only when the
 * pointer's state has to change.
 */
#include "game/kiosk.h"

namespace fr::sdl {

void set_kiosk_hints() {
  SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "1");
  SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
}

void IdlePointer::handle(const SDL_Event& e, Uint64 now_ms) {
  const bool mouse = (e.type == SDL_MOUSEMOTION && e.motion.which != SDL_TOUCH_MOUSEID) ||
                     (e.type == SDL_MOUSEBUTTONDOWN && e.button.which != SDL_TOUCH_MOUSEID);
  if (mouse) {
    last_motion_ms_ = now_ms;
    moved_ = true;
  }
}

void IdlePointer::update(Uint64 now_ms) {
  // With the default 3000, a motion at 10000 shows the pointer until 12999 and hides it at 13000.
  const bool want = moved_ && now_ms - last_motion_ms_ < hide_after_ms_;
  if (want == shown_) return;
  SDL_ShowCursor(want ? SDL_ENABLE : SDL_DISABLE);
  shown_ = want;
}

}  // namespace fr::sdl
