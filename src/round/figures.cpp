#include "round/figures.h"

#include "round/lamps.h"
#include "state/index.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr int kFlightPathSun = 1;
constexpr double kFlightSpeed = 10;
constexpr int kSpinSquare = 14;
constexpr int kSweepSquare = 7;

// A store value as a square, or -1.
int square_index(double v) { return to_index(v, kSquares).value_or(-1); }

}  // namespace

void start_sun_flight(Machine& m, Object& sun) {
  m.engine.start_path(sun, kFlightPathSun, kFlightSpeed, false);
}

void lamp_touched(Machine& m, Object& lamp, Object& other) {
  // The sun pays the spin outcome, the sweeper the sweep outcome: only the matching mark is set.
  int mark;
  if (other.name == "object18")
    mark = kSpinSquare;
  else if (other.name == "cangquet")
    mark = kSweepSquare;
  else
    return;

  Store& s = m.s;
  const int paying = square_index(s.bas2);
  if (paying < 0) return;
  vitritoado(m, s.bas2);
  if (lamp.x != s.xv || lamp.y != s.yv) return;
  s.bgoisang[static_cast<std::size_t>(paying)] = 1;
  double& matching = s.bgoisang[static_cast<std::size_t>(mark)];
  if (s.nganlen != 1 || s.ngan1bong != 1 || matching != 1) return;

  // Clearing the mark makes this the only settlement, however long the touch lasts.
  s.solanbas += 1;
  s.tiendutru = s.tiendutru - s.minb + s.tvao - s.phigame;
  s.tiendoanhthu += s.phigame;
  s.diemtrung1 += s.avr[static_cast<std::size_t>(paying)];
  s.diemtrung2 += s.bvr[static_cast<std::size_t>(paying)];
  s.diemtrung3 += s.cvr[static_cast<std::size_t>(paying)];
  s.ngan1bong = 0;
  matching = 0;
}

}  // namespace fr
