// chinhgame: the operator's function keys. F6 and F1 ask for a code; a matching code switches a
// display mode on or opens the account prompts; F7 hides everything again.

#include "operator/key_latch.h"
#include "operator/objects.h"
#include "operator/secrets.h"
#include "state/books.h"
#include "state/machine.h"

namespace fr {
namespace {

class OperatorKeys final : public Object {
 public:
  OperatorKeys() { wants_keys = true; }

  void on_key_held(Machine& m, Key k) override {
    const double mode = m.s.display_mode;
    act(m, k);
    if (m.s.display_mode != mode)
      book_event(m, "display_mode", {{"old", mode}, {"new", m.s.display_mode}});
  }

  void on_frame(Machine& m) override { latch_.release_up(m.engine.input()); }

 private:
  void act(Machine& m, Key k) {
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

  static void statistics_code(Machine& m) {
    const auto code = m.ask_number(" MDT:", "0", true);
    if (!code) return;
    const bool ok = code_matches(m.settings.statistics_code_hash, *code);
    book_code(m, "F6", ok);
    if (ok) m.s.display_mode = 1;
  }

  static void operator_code(Machine& m) {
    const auto code = m.ask_number("pass:", "0", true);
    if (!code) return;
    const auto& h = m.settings.operator_code_hash;
    int which = 0;
    while (which < 5 && !code_matches(h[static_cast<std::size_t>(which)], *code)) ++which;
    book_code(m, "F1", which < 5);
    if (which == 0) {
      m.s.display_mode = 2;
    } else if (which == 1) {
      // A cancelled prompt keeps the value it would have set.
      if (const auto fee = m.ask_number("phi game:", "0")) book_setting(m, m.s.fee, *fee, "fee");
      // The reserve cap must stay above 0: whole caps of the reserve move to the revenue while
      // the reserve exceeds it.
      if (const auto cap = m.ask_number("TDTmax:", "0"); cap && *cap > 0)
        book_setting(m, m.s.reserve_cap, *cap, "cap");
      m.s.save_wanted = 1;
    } else if (which == 2) {
      if (const auto a = m.ask_number("DT2 len TDT ;", "0")) {
        book_reserve(m, m.s.reserve + *a, "transfer");
        m.s.overflow_revenue -= *a;
      }
      m.s.save_wanted = 1;
    } else if (which == 3) {
      m.s.display_mode = 3;
    } else if (which == 4) {
      m.s.display_mode = 4;
    }
  }

  // The code typed is never booked: only which key and whether it was accepted.
  static void book_code(Machine& m, std::string_view key, bool accepted) {
    if (!accepted && m.books) m.books->refused();
    book_event(m, accepted ? "code_accepted" : "code_refused", {{"key", key}});
  }

  KeyLatch latch_;
};

}  // namespace

std::unique_ptr<Object> make_operator_keys() { return make_object<OperatorKeys>(); }

}  // namespace fr
