// The 22 fruit buttons: one kind over the square table. Holding the left button on a button bets
// on its square.

#include "betting/buttons.h"
#include "betting/objects.h"
#include "state/hover.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr int kGrapeRidePath = 3;
constexpr double kGrapeRideSpeed = 10;

class FruitButton final : public Object {
 public:
  explicit FruitButton(const FruitButtonInfo& info)
      : info_(info),
        square_(*square_of_button(info.kind)),
        rides_(info.kind == ObjectKind::grape_button_2) {}

  // Buttons without a hover frame show their plain picture, steady.
  void on_create(Machine&) override { animate = false; }

  void on_frame(Machine& m) override {
    if (info_.hover_frame) apply_hover_frame(m, *this);
    if (rides_ && m.s.grape_ride_request == 1) {
      m.engine.start_path(*this, kGrapeRidePath, kGrapeRideSpeed, false);
      m.s.grape_ride_request = 0;
    }
  }

  void on_held(Machine& m) override {
    m.s.fruit_button_held[static_cast<std::size_t>(info_.held_flag)] = 1;
    bet_step(m, square_);
  }

  void on_release(Machine& m) override {
    m.s.fruit_button_held[static_cast<std::size_t>(info_.held_flag)] = 0;
  }

 private:
  const FruitButtonInfo& info_;
  int square_;
  bool rides_;
};

// glo_chuot: a release anywhere lets go of every button, wherever the pointer slid to.
class ReleaseWatcher final : public Object {
 public:
  void on_release_anywhere(Machine& m) override {
    for (const FruitButtonInfo& b : kFruitButtons)
      m.s.fruit_button_held[static_cast<std::size_t>(b.held_flag)] = 0;
  }
};

}  // namespace

std::unique_ptr<Object> make_fruit_button(ObjectKind button) {
  for (const FruitButtonInfo& b : kFruitButtons)
    if (b.kind == button) return make_object<FruitButton>(b);
  return nullptr;
}

std::unique_ptr<Object> make_release_watcher() { return make_object<ReleaseWatcher>(); }

}  // namespace fr
