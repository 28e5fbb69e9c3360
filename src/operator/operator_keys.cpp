// The operator's function keys. F6 and F1 ask for a code; a matching code switches a display mode
// on or opens the account prompts; F7 hides everything again.

#include "books/books.h"
#include "books/play_gate.h"
#include "config/secrets.h"
#include "operator/code_guard.h"
#include "operator/key_latch.h"
#include "operator/objects.h"
#include "operator/service_menu.h"
#include "platform/draw.h"
#include "state/cap_transfer.h"
#include "state/machine.h"
#include "state/money_bounds.h"

namespace fr {
namespace {

// The functions that an operator code opens, one row each: the key that asks for the code, the
// prompt's caption, the code's setting, and what the accepted code does. A key asks once; the first
// of its rows whose code matches acts.
struct CodeFunction {
  Key key;
  std::string_view caption;
  std::string Settings::*code;
  void (*act)(Machine&);
};

void set_mode(Machine& m, double mode) { m.s.display_mode = mode; }

void fee_and_cap_prompts(Machine& m) {
  // A cancelled or refused prompt keeps the value it would have set.
  const auto fee = ask_amount(m, "phi game:", "0", [&](double a) {
    return refuse_amount(m.s, a, false, [](Store& t, double v) { t.fee = v; });
  });
  if (fee) book_setting(m, m.s.fee, *fee, EventKind::fee);
  // The reserve cap must stay above 0: whole caps of the reserve move to the revenue while the
  // reserve exceeds it.
  const auto cap = ask_amount(m, "TDTmax:", "0", [&](double a) -> std::string {
    if (!is_usable_cap(a)) return "must be above 0";
    return refuse_amount(m.s, a, false, [](Store& t, double v) { t.reserve_cap = v; });
  });
  if (cap) book_setting(m, m.s.reserve_cap, *cap, EventKind::cap);
  m.s.save_wanted = 1;
}

// Moves an amount from the overflow revenue into the reserve (a negative one the other way), never
// more than the account it comes from holds.
std::string transfer_refusal(const Store& s, double a) {
  if (a > 0 && a > s.overflow_revenue)
    return "is more than the overflow revenue, " + format_number(s.overflow_revenue);
  if (a < 0 && -a > s.reserve) return "is more than the reserve, " + format_number(s.reserve);
  return refuse_amount(s, a, true, [](Store& t, double v) {
    t.reserve += v;
    t.overflow_revenue -= v;
  });
}

void revenue_to_reserve_prompt(Machine& m) {
  const auto a =
      ask_amount(m, "DT2 len TDT ;", "0", [&](double v) { return transfer_refusal(m.s, v); });
  if (a) {
    book_reserve(m, m.s.reserve + *a, EventKind::transfer);
    m.s.overflow_revenue -= *a;
  }
  m.s.save_wanted = 1;
}

// The statistics code shows the statistics panel; typed again while it is shown on a machine
// without a door switch, it opens the service menu (with a door switch, the service button does).
void statistics_code(Machine& m) {
  if (m.s.display_mode == 1 && m.settings.door_key.empty())
    open_service_menu(m, ServiceOpener::statistics_code);
  else
    set_mode(m, 1);
}

constexpr CodeFunction kCodeFunctions[] = {
    {Key::F6, " MDT:", &Settings::statistics_code_hash, statistics_code},
    {Key::F1, "pass:", &Settings::operator_code_1_hash, [](Machine& m) { set_mode(m, 2); }},
    {Key::F1, "pass:", &Settings::operator_code_2_hash, fee_and_cap_prompts},
    {Key::F1, "pass:", &Settings::operator_code_3_hash, revenue_to_reserve_prompt},
    {Key::F1, "pass:", &Settings::operator_code_4_hash, [](Machine& m) { set_mode(m, 3); }},
    {Key::F1, "pass:", &Settings::operator_code_5_hash, [](Machine& m) { set_mode(m, 4); }},
};

// The code typed is never booked: only which key and whether it was accepted.
void book_code(Machine& m, Key key, bool accepted) {
  if (!accepted && m.books) m.books->refused();
  book_event(m, accepted ? EventKind::code_accepted : EventKind::code_refused,
             {{"key", key_name(key)}});
}

// The code prompt of a key, and the function of the first row whose code matches. While the
// back-off runs, the key asks nothing: the attempt is refused unchecked, and booked as such.
void ask_code(Machine& m, Key key, CodeGuard& guard) {
  const CodeFunction* first = nullptr;
  for (const CodeFunction& f : kCodeFunctions)
    if (f.key == key && !first) first = &f;
  if (!first || !allowed(m, Action::prompt)) return;
  if (const long wait = guard.wait(m.engine.frame()); wait > 0) {
    if (m.books) m.books->refused();
    book_event(m, EventKind::code_refused,
               {{"key", key_name(key)}, {"why", "too many wrong codes"}, {"wait_frames", wait}});
    return;
  }
  const auto code = m.ask_number(first->caption, "0", true);
  if (!code) return;
  const CodeFunction* match = nullptr;
  for (const CodeFunction& f : kCodeFunctions)
    if (!match && f.key == key && code_matches(m.settings.*f.code, *code)) match = &f;
  book_code(m, key, match != nullptr);
  if (!match) {
    guard.refused(m.engine.frame(), m.settings.frame_rate);
    return;
  }
  guard.accepted();
  match->act(m);
}

class OperatorKeys final : public Object {
 public:
  OperatorKeys() { wants_keys = true; }

  void on_key_held(Machine& m, Key k) override {
    const double mode = m.s.display_mode;
    if (k == Key::F7)
      m.s.display_mode = 0;  // F7 hides everything, no code asked
    else if ((k == Key::F6 || k == Key::F1) && latch_.take(k))
      ask_code(m, k, guard_);
    if (m.s.display_mode != mode)
      book_event(m, EventKind::display_mode, {{"old", mode}, {"new", m.s.display_mode}});
  }

  void on_frame(Machine& m) override { latch_.release_up(m.engine.input()); }

 private:
  KeyLatch latch_;
  CodeGuard guard_;  // F6 and F1 share one run of wrong codes
};

}  // namespace

std::unique_ptr<Object> make_operator_keys() { return make_object<OperatorKeys>(); }

}  // namespace fr
