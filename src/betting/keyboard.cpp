// Betting with the letter keys. The pacing counter that lets a held bet through on one frame in
// three advances in the frame's counter step (state/frame_counters.h).

#include "betting/buttons.h"
#include "betting/objects.h"
#include "state/squares.h"

namespace fr {
namespace {

class KeyboardBetting final : public Object {
 public:
  KeyboardBetting() { wants_keys = true; }

  void on_key_held(Machine& m, Key k) override {
    // B, M, N and V belong to the top-up mode and have no square.
    if (const auto q = square_of_key(k)) bet_step(m, *q);
  }
};

}  // namespace

std::unique_ptr<Object> make_keyboard_betting() { return make_object<KeyboardBetting>(); }

}  // namespace fr
