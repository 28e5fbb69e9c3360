// The exit button. The only way to end the program.

#include "board/objects.h"
#include "state/hover.h"
#include "state/machine.h"
#include "state/phase.h"

namespace fr {
namespace {

class ExitButton final : public Object {
 public:
  void on_create(Machine&) override { animate = false; }
  void on_frame(Machine& m) override { apply_hover_frame(m, *this); }
  void on_press(Machine& m) override {
    // A player at a kiosk cannot end it; the unit would not start it again.
    if (m.settings.kiosk && !operator_mode_on(m.s)) return;
    m.s.save_wanted = 1;
    m.engine.request_exit();
  }
};

}  // namespace

std::unique_ptr<Object> make_exit_button() { return make_object<ExitButton>(); }

}  // namespace fr
