// The figures of the character outcomes (lion, frog, robot). Each leaves the board once the show
// has paid and the round timer has reached kCharacterLeaveFrame, so that no figure outlives its
// round.

#include "round/round_figures.h"
#include "state/round_timings.h"

namespace fr {
namespace {

class CharacterFigure final : public Object {
 public:
  void on_frame(Machine& m) override {
    if (m.s.round_timer >= kCharacterLeaveFrame && m.s.winnings_credited == 1)
      m.engine.remove(*this);
  }
};

}  // namespace

std::unique_ptr<Object> make_character_figure() { return make_object<CharacterFigure>(); }

}  // namespace fr
