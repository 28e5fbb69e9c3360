#include "outcome/siren.h"

#include "outcome/bonus.h"
#include "state/board_assets.h"
#include "state/phase.h"

namespace fr {

// The siren sounds end to end while a bonus outcome has been entered and not yet settled, except
// for the shows whose row says the bonus path's siren stays quiet (the character shows).
void update_siren(Machine& m) {
  const Store& s = m.s;
  const bool bonus_running = s.phase == Phase::stopped && s.empty_table_frames == 0 &&
                             s.light_stopped == 1 && s.outcome_fixed == 1 && s.round_settled == 0;
  if (!bonus_running) {
    if (m.engine.is_playing(snd::siren)) m.engine.stop(snd::siren);
    return;
  }
  const BonusShow* show = bonus_show_for(s.outcome_kind_draw);
  const bool quiet = show && !show->path_siren;
  if (!quiet && !m.engine.is_playing(snd::siren)) m.engine.play(snd::siren);
}

}  // namespace fr
