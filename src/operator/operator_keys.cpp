// chinhgame: the operator's function keys. F6 and F1 ask for a code; a matching code switches a
// display mode on or opens the account prompts; F7 hides everything again.

#include "operator/key_latch.h"
#include "operator/objects.h"
#include "operator/secrets.h"
#include "books/books.h"
#include "state/cap_transfer.h"
#include "state/machine.h"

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
  // A cancelled prompt keeps the value it would have set.
  if (const auto fee = m.ask_number("phi game:", "0")) book_setting(m, m.s.fee, *fee, "fee");
  // The reserve cap must stay above 0: whole caps of the reserve move to the revenue while the
  // reserve exceeds it.
  if (const auto cap = m.ask_number("TDTmax:", "0"); cap && is_usable_cap(*cap))
    book_setting(m, m.s.reserve_cap, *cap, "cap");
  m.s.save_wanted = 1;
}

void revenue_to_reserve_prompt(Machine& m) {
  if (const auto a = m.ask_number("DT2 len TDT ;", "0")) {
    book_reserve(m, m.s.reserve + *a, "transfer");
    m.s.overflow_revenue -= *a;
  }
  m.s.save_wanted = 1;
}

constexpr CodeFunction kCodeFunctions[] = {
    {Key::F6, " MDT:", &Settings::statistics_code_hash, [](Machine& m) { set_mode(m, 1); }},
    {Key::F1, "pass:", &Settings::operator_code_1_hash, [](Machine& m) { set_mode(m, 2); }},
    {Key::F1, "pass:", &Settings::operator_code_2_hash, fee_and_cap_prompts},
    {Key::F1, "pass:", &Settings::operator_code_3_hash, revenue_to_reserve_prompt},
    {Key::F1, "pass:", &Settings::operator_code_4_hash, [](Machine& m) { set_mode(m, 3); }},
    {Key::F1, "pass:", &Settings::operator_code_5_hash, [](Machine& m) { set_mode(m, 4); }},
};

// The code typed is never booked: only which key and whether it was accepted.
void book_code(Machine& m, Key key, bool accepted) {
  if (!accepted && m.books) m.books->refused();
  book_event(m, accepted ? "code_accepted" : "code_refused", {{"key", key_name(key)}});
}

// The code prompt of a key, and the function of the first row whose code matches.
void ask_code(Machine& m, Key key) {
  const CodeFunction* first = nullptr;
  for (const CodeFunction& f : kCodeFunctions)
    if (f.key == key && !first) first = &f;
  if (!first) return;
  const auto code = m.ask_number(first->caption, "0", true);
  if (!code) return;
  const CodeFunction* match = nullptr;
  for (const CodeFunction& f : kCodeFunctions)
    if (!match && f.key == key && code_matches(m.settings.*f.code, *code)) match = &f;
  book_code(m, key, match != nullptr);
  if (match) match->act(m);
}

class OperatorKeys final : public Object {
 public:
  OperatorKeys() { wants_keys = true; }

  void on_key_held(Machine& m, Key k) override {
    const double mode = m.s.display_mode;
    if (k == Key::F7)
      m.s.display_mode = 0;  // F7 hides everything, no code asked
    else if ((k == Key::F6 || k == Key::F1) && latch_.take(k))
      ask_code(m, k);
    if (m.s.display_mode != mode)
      book_event(m, "display_mode", {{"old", mode}, {"new", m.s.display_mode}});
  }

  void on_frame(Machine& m) override { latch_.release_up(m.engine.input()); }

 private:
  KeyLatch latch_;
};

}  // namespace

std::unique_ptr<Object> make_operator_keys() { return make_object<OperatorKeys>(); }

}  // namespace fr
