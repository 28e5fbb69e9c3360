// character1, character2, character3: the figures of the character outcomes. Each leaves the board
// once the show has paid and the round timer has reached 750, so that no figure outlives its round.

#include "round/round_figures.h"

namespace fr {
namespace {

constexpr double kLeaveAt = 750;

class CharacterFigure final : public Object {
 public:
  void on_frame(Machine& m) override {
    if (m.s.round_timer >= kLeaveAt && m.s.winnings_credited == 1) m.engine.remove(*this);
  }
};

}  // namespace

std::unique_ptr<Object> make_character_figure() { return make_object<CharacterFigure>(); }

}  // namespace fr
