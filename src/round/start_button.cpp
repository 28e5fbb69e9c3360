// The start button. A click or the Right arrow re-bets a stopped board and starts a run; an empty
// machine starts attract runs by itself.

#include "books/play_gate.h"
#include "round/objects.h"
#include "round/round.h"
#include "state/hover.h"
#include "state/round_timings.h"

namespace fr {
namespace {

class StartButton final : public Object {
 public:
  StartButton() { wants_keys = true; }

  void on_press(Machine& m) override {
    Store& s = m.s;
    // A click on the start button breaks every operator click sequence and ends the pause,
    // whatever else it may do.
    for (Seat& seat : s.seats) seat.credit_prompt_clicks = 0;
    s.fee_prompt_clicks = 0;
    s.reserve_prompt_clicks = 0;
    s.paused = 0;
    player_start(m);
  }

  void on_key_held(Machine& m, Key k) override {
    if (k == Key::Right) player_start(m);
  }

  void on_frame(Machine& m) override {
    apply_hover_frame(m, *this);
    const Store& s = m.s;
    if (s.credits_total == 0 && s.empty_table_frames > kAttractStartAfter && s.table_stake == 0 &&
        allowed(m, Action::attract))
      start_run(m, false);
  }
};

}  // namespace

std::unique_ptr<Object> make_start_button() { return make_object<StartButton>(); }

}  // namespace fr
