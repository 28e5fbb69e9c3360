// object53: the collect button. The Up arrow or a click collects the won points and clears a
// stopped board; every frame it blinks while there is something to collect, clears a lost table,
// releases a finished bonus, pauses an empty machine and counts the empty-table frames.

#include "betting/hover.h"
#include "display/assets.h"
#include "round/objects.h"
#include "round/round.h"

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
    frame = s.thangbas == 0 && s.datbaslai == 0 ? 0 : m.draw_presentation(0, 1);

    // Nobody can play on: no credits, nothing won, and the lost bets still on the board. The table
    // counts as empty for the rest of this handler; the bets are recomputed next frame.
    if (s.sotien == 0 && s.thangbas == 0 && s.tvao != 0 && s.datbaslai == 1 && s.chaydi2 > 300)
      s.tvao = 0;

    const int paying = square_index(s.bas2);
    if (paying >= 0 && s.bgoisang[static_cast<std::size_t>(paying)] == 1 && s.chaydi2 == 500)
      m.engine.play(snd::bip5);

    if (s.chophepban == 1) {
      s.agoisang.fill(0);
      s.bgoisang.fill(0);
      s.agoisang_n.fill(0);
      s.bgoisang_n.fill(0);
      s.ngan1bong = 0;
      s.nganlen = 0;
      s.chaydi2 = 0;
      s.tinhtien = 1;
    }

    if (s.sotien == 0 && s.ghinh == 1 && s.nganlen == 0 && s.tvao == 0) {
      if (s.cambas == 3) collect_and_clear(m, true);
      collect_won_points(m);
      s.ngung_chay = 1;
      s.clock = 0;
      s.chaydi2 = 0;
      s.chaydi = 0;
      s.chaystep = 0;
    }

    if (s.sotien == 0 && s.tvao == 0) s.chaydi += 1;
  }
};

}  // namespace

std::unique_ptr<Object> make_collect_button() { return make_object<CollectButton>(); }

}  // namespace fr
