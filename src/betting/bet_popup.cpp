// The bet popup: while a fruit button is held, a box in the middle of the board shows its square's
// bet label and the active seat's bet there.

#include "betting/buttons.h"
#include "betting/objects.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr unsigned kWhite = 16777215;
constexpr unsigned kRed = 255;

class BetPopup final : public Object {
 public:
  BetPopup() {
    for (std::size_t i = 0; i < kFruitButtons.size(); ++i)
      squares_[i] = *square_of_button(kFruitButtons[i].kind);
  }

  void on_draw(Machine& m) override {
    // Several held flags draw several boxes, each over the last: the latest in the table shows.
    for (std::size_t i = 0; i < kFruitButtons.size(); ++i) {
      if (m.s.fruit_button_held[static_cast<std::size_t>(kFruitButtons[i].held_flag)] != 1)
        continue;
      const int q = squares_[i];
      m.engine.draw().rect(360, 390, 730, 500, kWhite);
      m.engine.draw().text(Font::popup, 380, 400, kRed, square(q).label,
                           m.s.active_seat_stakes[static_cast<std::size_t>(q)]);
    }
  }

 private:
  std::array<int, 22> squares_{};
};

}  // namespace

std::unique_ptr<Object> make_bet_popup() { return make_object<BetPopup>(); }

}  // namespace fr
