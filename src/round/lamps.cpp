// The 24 lamp squares, one instance per square (its tag). The light is no object: it is a position
// computed from the frame clock, brought up to date once per frame by the ring's step of the frame,
// which then shows every lamp's frame.

#include "round/lamps.h"

#include <cmath>
#include <limits>
#include <memory>

#include "round/figures.h"
#include "round/objects.h"
#include "state/index.h"
#include "state/object_kind.h"
#include "state/phase.h"
#include "state/round_timings.h"
#include "state/squares.h"

namespace fr {

void look_up_lamp_point(Machine& m, double s) {
  const std::optional<int> k = to_index(s, kSquares);
  if (!k) return;
  const Point p = square(*k).lamp;
  m.s.lamp_point_x = p.x;
  m.s.lamp_point_y = p.y;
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

// The square eleven before the stop square, where the light starts to slow down.
double slowdown_square_of(const Store& s) {
  return s.stop_square >= 11 ? s.stop_square - 11 : s.stop_square + 13;
}

// Phase 1: from the start square the light speeds up from 6 to 4 to 2 to 1 frames per square, three
// squares at each speed, and leaves full speed two squares before the slow-down square. The frame
// clock at which the pace of `step` frames per square ends (NaN: no such pace in the phase).
double phase1_mark(const Store& s, double slowdown_square, double step) {
  const double lv = s.run_start_position;
  if (step == 6) return 144 + 6 * (lv + 2);
  if (step == 4) return 96 + 4 * (lv + 5);
  if (step == 2) return 48 + 2 * (lv + 8);
  if (step == 1) return 96 + (slowdown_square - 2);
  return std::nan("");
}

// Each test moves the clock so that the position stays where it was under the new speed.
void phase1_tests(Store& s) {
  const double lv = s.run_start_position;
  if (s.frame_clock == phase1_mark(s, s.slowdown_square, 6) && s.light_step_frames == 6) {
    s.light_step_frames = 4;
    s.frame_clock = 96 + 4 * (lv + 2);
    s.light_stage = 1;
  }
  if (s.frame_clock == phase1_mark(s, s.slowdown_square, 4) && s.light_step_frames == 4) {
    s.light_step_frames = 2;
    s.frame_clock = 48 + 2 * (lv + 5);
    s.light_stage = 2;
  }
  if (s.frame_clock == phase1_mark(s, s.slowdown_square, 2) && s.light_step_frames == 2) {
    s.light_step_frames = 1;
    s.frame_clock = 24 + (lv + 8);
    s.light_stage = 3;
  }
  if (s.frame_clock == phase1_mark(s, s.slowdown_square, 1) && s.light_step_frames == 1) {
    s.light_stage = 4;
    s.phase = Phase::slowing;
  }
}

// Phase 2: two squares more at full speed, then one frame per square slower at every square, from 2
// to 12, and the stop on the stop square = slow-down square + 11.
double phase2_mark(double slowdown_square, double step) {
  if (step == 1) return 96 + slowdown_square;
  for (int k = 2; k <= 11; ++k)
    if (step == k) return 24 * k + k * (slowdown_square + k - 1);
  if (step == 12) return 288 + 12 * (slowdown_square + 11);
  return std::nan("");
}

void phase2_tests(Store& s) {
  const double slowdown_square = s.slowdown_square;
  if (s.frame_clock == phase2_mark(slowdown_square, 1) && s.light_step_frames == 1) {
    s.light_step_frames = 2;
    s.frame_clock = 48 + 2 * slowdown_square;
    s.light_stage = 5;
  }
  for (int k = 2; k <= 11; ++k) {
    if (s.light_step_frames == k && s.frame_clock == phase2_mark(slowdown_square, k)) {
      s.light_step_frames = k + 1;
      s.frame_clock = 24 * (k + 1) + (k + 1) * (slowdown_square + k - 1);
      s.light_stage = k + 4;
    }
  }
  if (s.frame_clock == phase2_mark(slowdown_square, 12) && s.light_step_frames == 12) {
    s.light_stage = 15;
    s.phase = Phase::stopped;
    s.empty_table_frames = 0;
    s.light_stopped = 1;
  }
}

// The light position from the clock, and the light point on the side of the ring it falls on.
// Between the last square of one side and the first of the next the point keeps its last value,
// which is the corner square's lamp point.
void update_position(Store& s) {
  const double t = s.light_step_frames;
  if (t <= 0) return;
  const double period = 24 * t;
  double phase;
  if (s.frame_clock == std::floor(s.frame_clock) && std::fabs(s.frame_clock) < 1e15 &&
      t == std::floor(t)) {
    const auto p = static_cast<long long>(period);
    phase = static_cast<double>((static_cast<long long>(s.frame_clock) % p + p) % p);
  } else {
    phase = std::fmod(s.frame_clock, period);
    if (phase < 0) phase += period;
  }
  const double v = phase / t + 1;
  s.light_position = v;
  if (v >= 1 && v <= 7) {
    s.light_x = 190 + 80 * v;
    s.light_y = 200;
  } else if (v >= 8 && v <= 12) {
    s.light_x = 750;
    s.light_y = 200 + 75 * (v - 7);
  } else if (v >= 13 && v <= 19) {
    s.light_x = 830 - 80 * (v - 12);
    s.light_y = 650;
  } else if (v >= 20 && v <= 24) {
    s.light_x = 270;
    s.light_y = 650 - 75 * (v - 19);
  }
}

const std::array<double, 6>& flash_table(const Store& s, int group) {
  switch (group) {
    case 1:
      return s.lamp_frames_group1;
    case 2:
      return s.lamp_frames_group2;
    case 3:
      return s.lamp_frames_group3;
    case 4:
      return s.lamp_frames_group4;
    case 5:
      return s.lamp_frames_group5;
    case 6:
      return s.lamp_frames_group6;
    case 7:
      return s.lamp_frames_group7;
    default:
      return s.lamp_frames_group8;
  }
}

// What every lamp's picture depends on besides its own square and marks.
struct Light {
  int square;     // under the light, or -1
  int trail;      // lamps lit behind it
  double all;     // all_lamps_flashing
  bool own_lamp;  // the light lights its own lamp (single_lamp_off is 0)
};

// A lamp square's square: its tag.
int square_of_lamp(const Object& lamp) {
  return lamp.tag >= 0 && lamp.tag < kSquares ? lamp.tag : 0;
}

int flash(Machine& m, const Object& lamp, int group) {
  const double f = flash_table(m.s, group)[static_cast<std::size_t>(m.draw_presentation(0, 5))];
  return frame_within_picture(m, lamp, f);
}

// One lamp's frame: dark, under the light, in the trail, a bonus mark or the all-lamps flicker.
void show_lamp(Machine& m, Object& lamp, const Light& light) {
  const Store& s = m.s;
  const int sq = square_of_lamp(lamp);
  const int group = square(sq).group;
  const auto i = static_cast<std::size_t>(sq);
  lamp.animate = false;
  if (light.all == 1) lamp.frame = m.draw_presentation(0, 8);
  if (light.all == 0) lamp.frame = 0;
  if (light.square >= 0) {
    int d = light.square - sq;
    if (d < 0) d += kSquares;
    if (d == 0 && light.own_lamp) lamp.frame = flash(m, lamp, group);
    if (d >= 1 && d <= light.trail) lamp.frame = group;
  }
  if (s.lamp_steady_copy[i] == 1) lamp.frame = flash(m, lamp, group);
  if (s.lamp_flashing_copy[i] == 1) lamp.frame = m.draw_presentation(0, 8);
}

class LampSquare final : public Object {
 public:
  LampSquare() {
    touch_targets = {object_kind_name(ObjectKind::sun), object_kind_name(ObjectKind::sweeper)};
  }

  void on_create(Machine&) override { animate = false; }

  void on_touch(Machine& m, Object& other) override { lamp_touched(m, *this, other); }
};

}  // namespace

namespace {

// The position update reads none of the fields the tests read or write.
template <bool kPosition>
void schedule(Store& s) {
  s.slowdown_square = slowdown_square_of(s);
  if (s.phase == Phase::running) {
    phase1_tests(s);
    if constexpr (kPosition) update_position(s);
  }
  if (s.phase == Phase::slowing) {
    phase2_tests(s);
    if constexpr (kPosition) update_position(s);
  }
  if (s.credits_total == 0 && s.empty_table_frames > kAttractFlashAfter &&
      s.empty_table_frames < kAttractFlashUntil)
    s.all_lamps_flashing = 1;
  if (s.credits_total == 0 && s.empty_table_frames > kAttractFlashUntil) s.all_lamps_flashing = 0;
}

}  // namespace

int run_light_schedule(Store& s) {
  schedule<true>(s);
  return lamp_square_at(s.light_x, s.light_y);
}

void run_light_tests(Store& s) { schedule<false>(s); }

double next_light_test_clock(const Store& s) {
  const double inf = std::numeric_limits<double>::infinity();
  if (s.credits_total == 0) return s.frame_clock + 1;  // the all-lamps window may act any frame
  const double slowdown = slowdown_square_of(s);
  const double mark = s.phase == Phase::running   ? phase1_mark(s, slowdown, s.light_step_frames)
                      : s.phase == Phase::slowing ? phase2_mark(slowdown, s.light_step_frames)
                                                  : std::nan("");
  return mark > s.frame_clock ? mark : inf;  // a passed mark never comes again
}

void run_ring(Machine& m) {
  // The schedule runs when the first lamp comes: without a lamp on the board, nothing happens.
  bool scheduled = false;
  Light light{};
  m.engine.for_each_named(object_kind_name(ObjectKind::lamp_square), [&](Object& lamp) {
    if (!scheduled) {
      const int at = run_light_schedule(m.s);
      light = {at, trail_length(m.s.light_stage), m.s.all_lamps_flashing, m.s.single_lamp_off == 0};
      scheduled = true;
    }
    show_lamp(m, lamp, light);
  });
}

std::unique_ptr<Object> make_lamp_square() { return make_object<LampSquare>(); }

}  // namespace fr
