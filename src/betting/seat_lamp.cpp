// The three seat lamps. A press makes the seat active; a long run of presses on the same lamp is
// the operator's way to set the seat's credits.

#include <array>

#include "betting/objects.h"
#include "books/books.h"
#include "books/play_gate.h"
#include "state/machine.h"
#include "state/money_bounds.h"
#include "state/phase.h"

namespace fr {
namespace {

constexpr std::array<std::string_view, kSeatCount> kCreditCaptions{"SO TIEN 1", "SO TIEN 2",
                                                                   "SO TIEN 3"};

class SeatLamp final : public Object {
 public:
  explicit SeatLamp(int seat) : seat_(static_cast<std::size_t>(seat - 1)) {}

  void on_create(Machine&) override { animate = false; }

  void on_frame(Machine& m) override {
    // The active seat's lamp flickers; the others stay dark.
    frame = m.s.seats[seat_].active == 1 ? m.draw_presentation(1, 8) : 0;
  }

  void on_press(Machine& m) override {
    Store& s = m.s;
    for (std::size_t i = 0; i < s.seats.size(); ++i) {
      s.seats[i].active = i == seat_ ? 1 : 0;
      if (i != seat_) s.seats[i].credit_prompt_clicks = 0;
    }
    Seat& me = s.seats[seat_];
    double& c = me.credit_prompt_clicks;
    if (c == 10) {
      if (operator_mode_on(s) && allowed(m, Action::prompt)) {
        // Escape or an empty answer leaves the credits alone; so does an amount they cannot hold.
        const auto amount = ask_amount(m, kCreditCaptions[seat_], {}, [&](double a) {
          return refuse_amount(s, a, false,
                               [this](Store& t, double v) { t.seats[seat_].credits = v; });
        });
        if (amount)
          book_credits(m, static_cast<int>(seat_) + 1, me.credits, *amount, EventKind::seat_credit);
      }
      c = 1;
    } else {
      c += 1;
    }
  }

 private:
  std::size_t seat_;
};

}  // namespace

std::unique_ptr<Object> make_seat_lamp(int seat) { return make_object<SeatLamp>(seat); }

}  // namespace fr
