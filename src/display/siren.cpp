#include "display/siren.h"

#include "display/assets.h"

namespace fr {

// The siren sounds end to end while a bonus outcome has been entered and not yet settled, except
// for the three character shows, which leave it alone.
void update_siren(Machine& m) {
  const Store& s = m.s;
  const bool bonus_running =
      s.cambas == 3 && s.chaydi == 0 && s.datbaslai == 1 && s.chobanbas == 1 && s.tinhtien == 0;
  if (!bonus_running) {
    if (m.engine.is_playing(snd::canhsat)) m.engine.stop(snd::canhsat);
    return;
  }
  const bool character = s.rand4 == 8 || s.rand4 == 9 || s.rand4 == 10;
  if (!character && !m.engine.is_playing(snd::canhsat)) m.engine.play(snd::canhsat);
}

}  // namespace fr
