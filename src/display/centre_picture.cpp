// The centre picture: the picture of the stop square in the centre of the board (and, in display
// mode 1, of the square the light is passing), the tick of every square the light passes and the
// result sound of the stop; and the square pictures, each gone as soon as the light is no longer
// on its square.

#include "display/objects.h"
#include "round/lamps.h"
#include "state/board_assets.h"
#include "state/machine.h"
#include "state/object_kind.h"
#include "state/phase.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr Point kCentre{535, 453};

SoundId tick_of(int s) {
  constexpr SoundId ticks[3] = {snd::tick1, snd::tick2, snd::tick3};
  return ticks[s % 3];
}

SoundId result_sound_of(int s) {
  if (is_top_prize_square(s)) return snd::top_prize_stop;
  if (is_bonus_square(s)) return snd::bonus_stop;
  return tick_of(s);
}

void restart(Machine& m, SoundId id) {
  m.engine.stop(id);
  m.engine.play(id);
}

// Shows square s's picture in the centre, once: a picture already up stays as it is.
void show_picture(Machine& m, int s) {
  const std::string_view name = square_picture_name(s);
  if (name.empty() || m.engine.find(name) != nullptr) return;
  m.engine.spawn(name, kCentre.x, kCentre.y);
}

class CentrePicture final : public Object {
 public:
  void on_frame(Machine& m) override {
    Store& s = m.s;
    if (s.phase == Phase::running || s.phase == Phase::slowing) {
      if (const int sq = lamp_square_at(s.light_x, s.light_y); sq >= 0) {
        if (s.display_mode == 1) show_picture(m, sq);
        restart(m, tick_of(sq));
      }
      s.centre_picture_shown = 0;
    } else if (s.phase == Phase::stopped && s.centre_picture_shown == 0) {
      if (const auto sq = square_of_light_position(s.stop_square + 1)) {
        show_picture(m, *sq);
        restart(m, result_sound_of(*sq));
      }
      s.centre_picture_shown = 1;
    }
  }
};

class SquarePicture final : public Object {
 public:
  explicit SquarePicture(int square) : lamp_(fr::square(square).lamp) {}
  void on_frame(Machine& m) override {
    if (Point{m.s.light_x, m.s.light_y} != lamp_) m.engine.remove(*this);
  }

 private:
  Point lamp_;
};

}  // namespace

std::string_view square_picture_name(int s) {
  return square_object_name(ObjectKind::square_picture, s);
}

std::unique_ptr<Object> make_centre_picture() { return make_object<CentrePicture>(); }
std::unique_ptr<Object> make_square_picture(int square) {
  return make_object<SquarePicture>(square);
}

}  // namespace fr
