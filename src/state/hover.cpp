/*
 * Picks a control's picture frame from the pointer test; the random variant takes one presentation
 * draw per call, hovered or not, leaving outcome draws untouched.
 */
#include "state/hover.h"

#include "state/machine.h"

namespace fr {

void apply_hover_frame(Machine& m, Object& o) {
  o.animate = false;
  o.frame = m.engine.pointer_over(o) ? 1 : 0;
}

void apply_random_hover_frame(Machine& m, Object& o) {
  o.animate = false;
  const auto& table = m.engine.pointer_over(o) ? m.s.sun_frames2 : m.s.sun_frames1;
  o.frame = static_cast<int>(table[static_cast<std::size_t>(m.draw_presentation(0, 5))]);
}

}  // namespace fr
