// The sweeper. In the sweep outcome the flying second grape button lands on it and sends it on its
// flight over the lamps; a left press on it is a step of the operator's reserve prompt.

#include "operator/operator.h"
#include "round/round_figures.h"
#include "state/object_kind.h"

namespace fr {
namespace {

constexpr int kSweeperPath = 2;
constexpr double kFlightSpeed = 10;

class Sweeper final : public Object {
 public:
  Sweeper() { touch_targets = {object_kind_name(ObjectKind::grape_button_2), {}}; }

  void on_touch(Machine& m, Object&) override {
    if (!sweeper_touch_acts(m)) return;
    m.engine.start_path(*this, kSweeperPath, kFlightSpeed, false);
    m.s.sweep_request = 0;
  }

  void on_press(Machine& m) override { click_counter_step(m, CounterPrompt::reserve); }
};

}  // namespace

std::unique_ptr<Object> make_sweeper() { return make_object<Sweeper>(); }

bool sweeper_touch_acts(const Machine& m) { return m.s.sweep_request == 1; }

}  // namespace fr
