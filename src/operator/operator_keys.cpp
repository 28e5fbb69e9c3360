// chinhgame: the operator's function keys. F6 and F1 ask for a code; a matching code switches a
// display mode on or opens the account prompts; F7 hides everything again.

#include "operator/key_latch.h"
#include "operator/objects.h"
#include "operator/secrets.h"
#include "state/machine.h"

namespace fr {
namespace {

class OperatorKeys final : public Object {
 public:
  OperatorKeys() { wants_keys = true; }

  void on_key_held(Machine& m, Key k) override {
    switch (k) {
      case Key::F7:
        m.s.display_mode = 0;
        break;
      case Key::F6:
        if (latch_.take(k)) statistics_code(m);
        break;
      case Key::F1:
        if (latch_.take(k)) operator_code(m);
        break;
      default:
        break;
    }
  }

  void on_frame(Machine& m) override { latch_.release_up(m.engine.input()); }

 private:
  static void statistics_code(Machine& m) {
    const auto code = m.ask_number(" MDT:", "0", true);
    if (code && code_matches(m.settings.statistics_code_hash, *code)) m.s.display_mode = 1;
  }

  static void operator_code(Machine& m) {
    const auto code = m.ask_number("pass:", "0", true);
    if (!code) return;
    const auto& h = m.settings.operator_code_hash;
    if (code_matches(h[0], *code)) {
      m.s.display_mode = 2;
    } else if (code_matches(h[1], *code)) {
      // A cancelled prompt keeps the value it would have set.
      if (const auto fee = m.ask_number("phi game:", "0")) m.s.fee = *fee;
      // The reserve cap must stay above 0: whole caps of the reserve move to the revenue while
      // the reserve exceeds it.
      if (const auto cap = m.ask_number("TDTmax:", "0"); cap && *cap > 0) m.s.reserve_cap = *cap;
      m.s.save_wanted = 1;
    } else if (code_matches(h[2], *code)) {
      if (const auto a = m.ask_number("DT2 len TDT ;", "0")) {
        m.s.reserve += *a;
        m.s.overflow_revenue -= *a;
      }
      m.s.save_wanted = 1;
    } else if (code_matches(h[3], *code)) {
      m.s.display_mode = 3;
    } else if (code_matches(h[4], *code)) {
      m.s.display_mode = 4;
    }
  }

  KeyLatch latch_;
};

}  // namespace

std::unique_ptr<Object> make_operator_keys() { return make_object<OperatorKeys>(); }

}  // namespace fr
