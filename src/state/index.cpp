/*
 * Turns a stored number into a picture frame; without a picture no frame count bounds it, so 2.7
 * gives 2 instead of 0.
 */
#include "state/index.h"

#include "state/machine.h"

namespace fr {

int frame_within_picture(const Machine& m, const Object& o, double v) {
  if (o.picture == kNoPicture) return to_whole_int(v).value_or(0);
  const int frames = m.engine.assets().pictures[static_cast<std::size_t>(o.picture)].frames;
  return to_index(v, frames).value_or(0);
}

}  // namespace fr
