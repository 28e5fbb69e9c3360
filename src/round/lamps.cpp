// object29: the 24 lamp squares, one instance per square (its tag). The light is no object: it is a
// position computed from the frame counter, brought up to date once per frame by whichever lamp
// runs first, and then every lamp shows its own frame: dark, under the light, in the trail, a bonus
// mark or the all-lamps flicker.

#include "round/lamps.h"

#include <cmath>
#include <memory>
#include <vector>

#include "round/figures.h"
#include "round/objects.h"
#include "state/index.h"
#include "state/squares.h"

namespace fr {

void vitritoado(Machine& m, double s) {
  const std::optional<int> k = to_index(s, kSquares);
  if (!k) return;
  const Point p = square(*k).lamp;
  m.s.xv = p.x;
  m.s.yv = p.y;
}

int lamp_square_at(double x, double y) {
  // The side of the ring gives the candidate; the table confirms it exactly.
  auto step = [](double q, int lo, int hi) {
    return q >= lo && q <= hi && q == std::floor(q) ? static_cast<int>(q) : -1;
  };
  int s = -1;
  if (y == 200) {
    s = step((x - 270) / 80, 0, 6);
  } else if (x == 750) {
    if (const int q = step((y - 200) / 75, 1, 6); q >= 0) s = 6 + q;
  } else if (y == 650) {
    if (const int q = step((750 - x) / 80, 1, 6); q >= 0) s = 12 + q;
  } else if (x == 270) {
    if (const int q = step((650 - y) / 75, 1, 5); q >= 0) s = 18 + q;
  }
  return s >= 0 && square(s).lamp == Point{x, y} ? s : -1;
}

int trail_length(double stage) {
  if (stage == 1) return 1;
  if (stage >= 2 && stage <= 7) return 3;
  if (stage == 8) return 2;
  return 0;
}

namespace {

// Phase 1: from the start square the light speeds up from 6 to 4 to 2 to 1 frames per square, three
// squares at each speed, and leaves full speed two squares before d1. Each test moves the clock so
// that the position stays where it was under the new speed.
void phase1_tests(Store& s) {
  const double lv = s.lvitribas;
  if (s.clock == 144 + 6 * (lv + 2) && s.tocdobas == 6) {
    s.tocdobas = 4;
    s.clock = 96 + 4 * (lv + 2);
    s.trinhtubas = 1;
  }
  if (s.clock == 96 + 4 * (lv + 5) && s.tocdobas == 4) {
    s.tocdobas = 2;
    s.clock = 48 + 2 * (lv + 5);
    s.trinhtubas = 2;
  }
  if (s.clock == 48 + 2 * (lv + 8) && s.tocdobas == 2) {
    s.tocdobas = 1;
    s.clock = 24 + (lv + 8);
    s.trinhtubas = 3;
  }
  if (s.clock == 96 + (s.d1 - 2) && s.tocdobas == 1) {
    s.trinhtubas = 4;
    s.cambas = 2;
  }
}

// Phase 2: two squares more at full speed, then one frame per square slower at every square, from 2
// to 12, and the stop on d2 = d1 + 11.
void phase2_tests(Store& s) {
  const double d1 = s.d1;
  if (s.clock == 96 + d1 && s.tocdobas == 1) {
    s.tocdobas = 2;
    s.clock = 48 + 2 * d1;
    s.trinhtubas = 5;
  }
  for (int k = 2; k <= 11; ++k) {
    if (s.clock == 24 * k + k * (d1 + k - 1) && s.tocdobas == k) {
      s.tocdobas = k + 1;
      s.clock = 24 * (k + 1) + (k + 1) * (d1 + k - 1);
      s.trinhtubas = k + 4;
    }
  }
  if (s.clock == 288 + 12 * (d1 + 11) && s.tocdobas == 12) {
    s.trinhtubas = 15;
    s.cambas = 3;
    s.chaydi = 0;
    s.datbaslai = 1;
  }
}

// The light position from the clock, and the light point on the side of the ring it falls on.
// Between the last square of one side and the first of the next the point keeps its last value,
// which is the corner square's lamp point.
void update_position(Store& s) {
  const double t = s.tocdobas;
  if (t <= 0) return;
  const double period = 24 * t;
  double phase;
  if (s.clock == std::floor(s.clock) && std::fabs(s.clock) < 1e15 && t == std::floor(t)) {
    const auto p = static_cast<long long>(period);
    phase = static_cast<double>((static_cast<long long>(s.clock) % p + p) % p);
  } else {
    phase = std::fmod(s.clock, period);
    if (phase < 0) phase += period;
  }
  const double v = phase / t + 1;
  s.vitribas = v;
  if (v >= 1 && v <= 7) {
    s.xbas = 190 + 80 * v;
    s.ybas = 200;
  } else if (v >= 8 && v <= 12) {
    s.xbas = 750;
    s.ybas = 200 + 75 * (v - 7);
  } else if (v >= 13 && v <= 19) {
    s.xbas = 830 - 80 * (v - 12);
    s.ybas = 650;
  } else if (v >= 20 && v <= 24) {
    s.xbas = 270;
    s.ybas = 650 - 75 * (v - 19);
  }
}

const std::array<double, 6>& flash_table(const Store& s, int group) {
  switch (group) {
    case 1:
      return s.hinhquay;
    case 2:
      return s.hinhquay2;
    case 3:
      return s.hinhquay3;
    case 4:
      return s.hinhquay4;
    case 5:
      return s.hinhquay5;
    case 6:
      return s.hinhquay6;
    case 7:
      return s.hinhquay7;
    default:
      return s.hinhquay8;
  }
}

class LampSquare;

// What the lamps share: the frame in which the schedule last ran, the square that the light stood
// on then, and the lamps themselves in their frame order.
struct Ring {
  long frame = -1;
  int light = -1;
  std::vector<LampSquare*> lamps;
};

class LampSquare final : public Object {
 public:
  LampSquare() { touch_targets = {"object18", "cangquet"}; }
  ~LampSquare() override {
    if (ring_) std::erase(ring_->lamps, this);
  }

  void on_create(Machine& m) override {
    animate = false;
    // The first lamp made holds the ring; the others share it.
    if (const auto* first = dynamic_cast<const LampSquare*>(m.engine.find("object29")))
      ring_ = first->ring_;
    if (!ring_) ring_ = std::make_shared<Ring>();
    ring_->lamps.push_back(this);
    square_ = tag >= 0 && tag < kSquares ? tag : 0;
    group_ = square(square_).group;
  }

  // The lamps run one after another, with nothing between them: the first of them in a frame
  // brings the light up to date and shows every lamp's frame, in the lamps' own order.
  void on_frame(Machine& m) override {
    if (ring_->frame != m.engine.frame()) run_ring(m);
  }

  void on_touch(Machine& m, Object& other) override { lamp_touched(m, *this, other); }

 private:
  // What every lamp's picture depends on besides its own square and marks.
  struct Light {
    int square;     // under the light, or -1
    int trail;      // lamps lit behind it
    double all;     // tatcasang
    bool own_lamp;  // the light lights its own lamp (ngan1bong is 0)
  };

  [[gnu::noinline]] void run_ring(Machine& m) {
    Ring& ring = *ring_;
    ring.frame = m.engine.frame();
    ring.light = run_light_schedule(m.s);
    const Light light{ring.light, trail_length(m.s.trinhtubas), m.s.tatcasang, m.s.ngan1bong == 0};
    for (LampSquare* lamp : ring.lamps)
      if (!lamp->removed) lamp->show(m, light);
  }

  void show(Machine& m, const Light& light) {
    const Store& s = m.s;
    const auto i = static_cast<std::size_t>(square_);
    animate = false;
    if (light.all == 1) frame = m.draw_presentation(0, 8);
    if (light.all == 0) frame = 0;
    if (light.square >= 0) {
      int d = light.square - square_;
      if (d < 0) d += kSquares;
      if (d == 0 && light.own_lamp) frame = flash(m);
      if (d >= 1 && d <= light.trail) frame = group_;
    }
    if (s.agoisang_n[i] == 1) frame = flash(m);
    if (s.bgoisang_n[i] == 1) frame = m.draw_presentation(0, 8);
  }

  int flash(Machine& m) const {
    const double f = flash_table(m.s, group_)[static_cast<std::size_t>(m.draw_presentation(0, 5))];
    return frame_within_picture(m, *this, f);
  }

  std::shared_ptr<Ring> ring_;
  int square_ = 0;
  int group_ = 1;
};

}  // namespace

int run_light_schedule(Store& s) {
  s.d1 = s.d2 >= 11 ? s.d2 - 11 : s.d2 + 13;
  if (s.cambas == 1) {
    phase1_tests(s);
    update_position(s);
  }
  if (s.cambas == 2) {
    phase2_tests(s);
    update_position(s);
  }
  if (s.sotien == 0 && s.chaydi > 30 && s.chaydi < 80) s.tatcasang = 1;
  if (s.sotien == 0 && s.chaydi > 80) s.tatcasang = 0;
  return lamp_square_at(s.xbas, s.ybas);
}

std::unique_ptr<Object> make_lamp_square() { return make_object<LampSquare>(); }

}  // namespace fr
