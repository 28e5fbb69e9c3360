#include "round/figures.h"

#include "outcome/settle.h"
#include "round/lamps.h"
#include "state/index.h"
#include "state/object_kind.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr int kFlightPathSun = 1;
constexpr double kFlightSpeed = 10;

}  // namespace

void start_sun_flight(Machine& m, Object& sun) {
  m.engine.start_path(sun, kFlightPathSun, kFlightSpeed, false);
}

bool lamp_touch_acts(const Machine& m, const Object& lamp, const Object& other) {
  // Each test below is one of lamp_touched's, in its order.
  const ObjectKind by = kind_of(other);
  if (by != ObjectKind::sun && by != ObjectKind::sweeper) return false;
  const Store& s = m.s;
  const int paying = square_index(s.min_uncovered_square);
  if (paying < 0) return false;
  const Point point = square(paying).lamp;
  if (s.lamp_point_x != point.x || s.lamp_point_y != point.y) return true;  // the look-up
  if (lamp.x != point.x || lamp.y != point.y) return false;
  if (s.lamp_flashing[static_cast<std::size_t>(paying)] != 1) return true;
  const int mark = by == ObjectKind::sun ? kSpinSquare : kSweepSquare;
  return s.payout_running == 1 && s.single_lamp_off == 1 &&
         s.lamp_flashing[static_cast<std::size_t>(mark)] == 1;
}

void lamp_touched(Machine& m, Object& lamp, Object& other) {
  // The sun pays the spin outcome, the sweeper the sweep outcome: only the matching mark is set.
  int mark;
  const ObjectKind by = kind_of(other);
  if (by == ObjectKind::sun)
    mark = kSpinSquare;
  else if (by == ObjectKind::sweeper)
    mark = kSweepSquare;
  else
    return;

  Store& s = m.s;
  const int paying = square_index(s.min_uncovered_square);
  if (paying < 0) return;
  look_up_lamp_point(m, s.min_uncovered_square);
  if (lamp.x != s.lamp_point_x || lamp.y != s.lamp_point_y) return;
  s.lamp_flashing[static_cast<std::size_t>(paying)] = 1;
  double& matching = s.lamp_flashing[static_cast<std::size_t>(mark)];
  if (s.payout_running != 1 || s.single_lamp_off != 1 || matching != 1) return;

  // Clearing the mark makes this the only settlement, however long the touch lasts.
  settle(m, {s.table_stake - s.min_uncovered - s.fee, payouts_on(s, paying),
             mark == kSpinSquare ? OutcomeKind::spin : OutcomeKind::sweep, 0, Closes::nothing});
  s.single_lamp_off = 0;
  matching = 0;
}

}  // namespace fr
