// The collect button. The Up arrow or a click collects the won points and clears a stopped board;
// every frame it blinks while there is something to collect, clears a lost table, releases a
// finished bonus, pauses an empty machine and counts the empty-table frames.

#include "round/objects.h"
#include "round/round.h"
#include "state/board_assets.h"
#include "state/hover.h"
#include "state/phase.h"
#include "state/round_timings.h"

namespace fr {
namespace {

class CollectButton final : public Object {
 public:
  CollectButton() { wants_keys = true; }

  void on_press(Machine& m) override { collect_command(m); }

  void on_key_held(Machine& m, Key k) override {
    if (k == Key::Up) collect_command(m);
  }

  void on_frame(Machine& m) override {
    Store& s = m.s;
    apply_hover_frame(m, *this);
    frame = s.won_points_total == 0 && s.light_stopped == 0 ? 0 : m.draw_presentation(0, 1);

    // Nobody can play on: no credits, nothing won, and the lost bets still on the board. The table
    // counts as empty for the rest of this handler; the bets are recomputed next frame.
    if (s.credits_total == 0 && s.won_points_total == 0 && s.table_stake != 0 &&
        s.light_stopped == 1 && s.round_timer > kShowStartFrame)
      s.table_stake = 0;

    const int paying = square_index(s.min_uncovered_square);
    if (paying >= 0 && s.lamp_flashing[static_cast<std::size_t>(paying)] == 1 &&
        s.round_timer == kShowEndSoundFrame)
      m.engine.play(snd::show_end);

    if (s.result_display_done == 1) {
      s.lamp_steady.fill(0);
      s.lamp_flashing.fill(0);
      s.lamp_steady_copy.fill(0);
      s.lamp_flashing_copy.fill(0);
      s.single_lamp_off = 0;
      s.payout_running = 0;
      s.round_timer = 0;
      s.round_settled = 1;
    }

    if (s.credits_total == 0 && s.centre_picture_shown == 1 && s.payout_running == 0 &&
        s.table_stake == 0) {
      if (s.phase == Phase::stopped) collect_and_clear(m, true);
      collect_won_points(m);
      s.paused = 1;
      s.frame_clock = 0;
      s.round_timer = 0;
      s.empty_table_frames = 0;
      s.bet_pacing = 0;
    }

    if (s.credits_total == 0 && s.table_stake == 0) s.empty_table_frames += 1;
  }
};

}  // namespace

std::unique_ptr<Object> make_collect_button() { return make_object<CollectButton>(); }

}  // namespace fr
