// The hidden top-up mode (the mouse-button sequence, the seat choice, Enter's top-up and the fee
// keys). The siren, the save step and the panel totals that run beside it at the end of every frame
// are steps of the frame (board/frame.cpp).

#include "books/books.h"
#include "books/play_gate.h"
#include "operator/objects.h"
#include "operator/operator.h"
#include "state/index.h"
#include "state/machine.h"
#include "state/money_bounds.h"
#include "state/object_kind.h"
#include "state/phase.h"
#include "storage/persistence.h"

namespace fr {
namespace {

constexpr double kOpen = 8;
constexpr double kMarkerX = 528, kMarkerY = 472;

double seat_of(MouseButton b) {
  switch (b) {
    case MouseButton::left:
      return 1;
    case MouseButton::middle:
      return 2;
    case MouseButton::right:
      return 3;
  }
  return 1;
}

class TopUp final : public Object {
 public:
  TopUp() {
    wants_keys = true;
    wants_mouse_buttons = true;
  }

  void on_create(Machine& m) override { m.s.top_up_stage = 0; }

  // One move per held button and frame, judged on the state as this handler finds it.
  void on_mouse_held(Machine& m, MouseButton b) override {
    const auto& seq = m.settings.access_sequence;
    const double st = m.s.top_up_stage;
    if (st == kOpen) {
      m.s.top_up_seat = seat_of(b);
      return;
    }
    // A state outside 1 to 7 counts as the start of the sequence.
    const int k = st >= 1 && st <= 7 && st == static_cast<int>(st) ? static_cast<int>(st) : 0;
    if (k == 0) {
      if (b == seq[0]) m.s.top_up_stage = 1;
      return;
    }
    if (b == seq[static_cast<std::size_t>(k - 1)]) return;  // the press that got here, still held
    if (b != seq[static_cast<std::size_t>(k)]) {
      m.s.top_up_stage = 0;
      return;
    }
    if (k + 1 == kOpen && !operator_mode_on(m.s)) {
      // Only an operator opens it, as the click-counter prompts: a player who finds the sequence
      // by trial starts again.
      m.s.top_up_stage = 0;
      return;
    }
    m.s.top_up_stage = k + 1;
    if (k + 1 == kOpen) {
      place_marker(m);
      m.s.top_up_seat = seat_of(b);
    }
  }

  void on_key_held(Machine& m, Key key) override {
    if (m.s.top_up_stage != kOpen || !operator_mode_on(m.s)) return;
    const double base = m.settings.fee_key_base;
    switch (key) {
      case Key::Enter:
        top_up(m);
        break;
      case Key::V:
        fee_key(m, "V", base);
        break;
      case Key::N:
        fee_key(m, "N", 7 * base / 3);
        break;
      case Key::M:
        fee_key(m, "M", 8 * base / 2);
        break;
      case Key::B:
        fee_key(m, "B", 6 * base / 4);
        break;
      case Key::Ctrl:
        fee_key(m, "Ctrl", 9 * base);
        break;
      default:
        break;
    }
  }

 private:
  // A held fee key sets the fee in every frame: only a change is booked.
  static void fee_key(Machine& m, std::string_view key, double fee) {
    if (m.s.fee == fee) return;
    book_event(m, EventKind::fee_key, {{"key", key}, {"old", m.s.fee}, {"new", fee}});
    m.s.fee = fee;
  }

  static void place_marker(Machine& m) {
    if (Object* marker = find_object(m.engine, ObjectKind::top_up_marker)) {
      marker->x = kMarkerX;
      marker->y = kMarkerY;
      marker->visible = true;
    } else {
      spawn_object(m.engine, ObjectKind::top_up_marker, kMarkerX, kMarkerY);
    }
  }

  static void top_up(Machine& m) {
    static constexpr std::string_view kCaptions[] = {"Nap tien 1:", "Nap tien 2:", "Nap tien 3:"};
    const int seat = seat_index(m.s.top_up_seat);
    if (seat < 0) return;
    const auto i = static_cast<std::size_t>(seat);
    // A negative top-up, or one the credits cannot hold, is refused with its reason.
    std::optional<double> amount;
    if (allowed(m, Action::prompt))
      amount = ask_amount(m, kCaptions[i], "", [&](double a) {
        return refuse_amount(m.s, a, false, [i](Store& t, double v) { t.seats[i].credits += v; });
      });
    double& credits = m.s.seats[i].credits;
    if (amount) book_credits(m, seat + 1, credits, credits + *amount, EventKind::top_up);
    // One prompt per Enter, answered or cancelled: a held Enter does not open it again.
    m.s.top_up_stage = 0;
    m.s.top_up_seat = 0;
    // The marker shows the open mode only; it goes with it.
    if (Object* marker = find_object(m.engine, ObjectKind::top_up_marker)) m.engine.remove(*marker);
  }
};

}  // namespace

std::unique_ptr<Object> make_top_up() { return make_object<TopUp>(); }

}  // namespace fr
