// The intro pointer: a hand that walks over the board once, in four stages, to show where to act.
// Any left press removes it.

#include <array>

#include "board/objects.h"
#include "state/index.h"
#include "state/machine.h"

namespace fr {
namespace {

struct Stage {
  double tx, ty;  // moves towards this point at 6 units per frame
  int hint;       // frame shown once stopped
  int rest;       // frames standing still before the next stage
  int next_wait;  // frames before the next stage's motion begins
};

constexpr std::array<Stage, 4> kStages{{
    {730, 600, 2, 80, 10},
    {730, 450, 3, 100, 1},
    {260, 320, 4, 80, 10},
    {260, 500, 5, 130, 0},
}};

constexpr int kWait = 0;  // countdown before a stage's motion
constexpr int kRest = 1;  // countdown of standing still

class IntroPointer final : public Object {
 public:
  void on_create(Machine& m) override {
    animate = false;
    frame = 1;
    m.s.intro_stage = 0;
    countdown[kWait] = 100;
  }

  void on_press_anywhere(Machine& m) override { m.engine.remove(*this); }

  void on_countdown(Machine& m, int which) override {
    const std::optional<int> at = stage_of(m);
    if (!at) {
      m.engine.remove(*this);
      return;
    }
    const int stage = *at;
    if (which == kWait) {
      moving_ = true;
      const Stage& st = kStages[static_cast<std::size_t>(stage)];
      m.engine.move_towards(*this, st.tx, st.ty, 6);
      return;
    }
    if (stage == 3) {
      m.engine.remove(*this);
      return;
    }
    m.s.intro_stage = stage + 1;
    countdown[kWait] = kStages[static_cast<std::size_t>(stage)].next_wait;
  }

  void on_frame(Machine& m) override {
    const std::optional<int> at = stage_of(m);
    if (!at) {
      m.engine.remove(*this);  // a stage it does not have: the hint has nothing to show
      return;
    }
    const int stage = *at;
    const Stage& st = kStages[static_cast<std::size_t>(stage)];
    if (!stopped(stage)) {
      frame = stage == 0 && !moving_ ? 1 : 0;
      countdown[kRest] = st.rest;
    } else {
      frame = frame_within_picture(m, *this, st.hint);  // a restored board may show another picture
      speed = 0;
    }
  }

 private:
  // The stage counter cut to a whole number, as it always was read; nullopt outside the stages.
  static std::optional<int> stage_of(const Machine& m) {
    const std::optional<int> k = to_whole_int(m.s.intro_stage);
    if (!k || *k < 0 || *k >= static_cast<int>(kStages.size())) return std::nullopt;
    return k;
  }

  bool stopped(int stage) const {
    switch (stage) {
      case 0:
        return x > 730;
      case 1:
        return y < 450;
      case 2:
        return x <= 260;
      default:
        return y >= 500;
    }
  }
  bool moving_ = false;
};

}  // namespace

std::unique_ptr<Object> make_intro_pointer() { return make_object<IntroPointer>(); }

}  // namespace fr
