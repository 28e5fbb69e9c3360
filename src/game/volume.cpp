// The volume keys and the volume display.

#include <algorithm>
#include <string>

#include "game/layers.h"
#include "game/screen.h"

namespace fr::sdl {

bool Volume::keys(const InputState& in, long frame, bool allowed) {
  const bool f8 = in.key(Key::F8), f9 = in.key(Key::F9), f10 = in.key(Key::F10);
  if (!allowed) {
    f8_ = f8;
    f9_ = f9;
    f10_ = f10;
    return false;
  }
  bool changed = false;
  if (f8 && !f8_) {
    muted_ = !muted_;
    changed = true;
  }
  // A step of 10 is what an ear tells apart; a change unmutes, as on any player.
  if ((f9 && !f9_) || (f10 && !f10_)) {
    level_ = std::clamp(level_ + (f10 && !f10_ ? 10 : -10), 0, 100);
    muted_ = false;
    changed = true;
  }
  f8_ = f8;
  f9_ = f9;
  f10_ = f10;
  if (changed) changed_ = frame;
  return changed;
}

void Volume::draw(Screen& s, long frame) const {
  if (frame - changed_ > 2L * fps_) return;
  const Box box{412, 300, 612, 352};
  s.fill(box, 0x0a0418, 225);
  s.note("volume", "", box);
  s.ui_text(muted_ ? "SOUND OFF" : "VOLUME " + std::to_string(level_), 512, 304, 16, 0xffd24a,
            true);
  const double w = 176 * (muted_ ? 0 : level_) / 100.0;
  s.fill({424, 330, 600, 342}, 0x30204a, 255);
  s.fill({424, 330, 424 + w, 342}, 0x40e060, 255);
}

}  // namespace fr::sdl
