// The screen's view: it scales the logical board (768 units high) to the display, and centres the
// view on itself. The scaling is re-applied every 5 frames so that a change of resolution is
// followed.

#include "board/objects.h"
#include "state/machine.h"

namespace fr {
namespace {

class Screen final : public Object {
 public:
  void on_create(Machine& m) override {
    m.s.view_height = 768;
    apply(m);
    m.engine.view.x = x;
    m.engine.view.y = y;
  }
  void on_countdown(Machine& m, int) override { apply(m); }
  void on_frame(Machine& m) override {
    m.engine.view.x = x - m.engine.view.w / 2;
    m.engine.view.y = y - m.engine.view.h / 2;
  }

 private:
  void apply(Machine& m) {
    const InputState& in = m.engine.input();
    m.s.display_height = in.display_h;
    m.s.display_width = in.display_w;
    m.services.window->set_size(in.display_w, in.display_h);
    m.engine.view.h = 768;
    m.engine.view.w = 768.0 * in.display_w / in.display_h;
    countdown[0] = 5;
  }
};

}  // namespace

std::unique_ptr<Object> make_screen() { return make_object<Screen>(); }

}  // namespace fr
