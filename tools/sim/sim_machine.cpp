#include "sim/sim_machine.h"

#include <algorithm>
#include <cmath>

#include "board/board.h"
#include "round/figures.h"
#include "round/lamps.h"
#include "round/round.h"
#include "round/round_figures.h"
#include "state/frame_counters.h"
#include "state/object_kind.h"
#include "state/phase.h"
#include "state/round_timings.h"
#include "state/squares.h"

namespace fr::sim {
namespace {

// Longest round: the longest show ends at round-timer frame 800; a run of the light takes a few
// hundred frames. A round that is still open after this many frames is reported unsettled.
constexpr long kMaxRoundFrames = 5000;
// The longest jump over quiet frames.
constexpr long kMaxJump = 400;

// The frame counters advance in every frame of a run, whatever else happens: they are all that a
// quiet frame runs, in their frame order.

// The store fields that the light's schedule reads or writes.
double Store::*const kScheduleFields[] = {&Store::frame_clock,
                                          &Store::phase,
                                          &Store::light_step_frames,
                                          &Store::light_stage,
                                          &Store::run_start_position,
                                          &Store::stop_square,
                                          &Store::slowdown_square,
                                          &Store::empty_table_frames,
                                          &Store::light_stopped,
                                          &Store::credits_total,
                                          &Store::all_lamps_flashing,
                                          &Store::light_position,
                                          &Store::light_x,
                                          &Store::light_y,
                                          &Store::paused};

// The round-timer values around which a show acts: its steps, its payment, its end, the release
// of a flight, the leave of a figure. A show frame away from all of them only counts.
constexpr double kShowMarks[] = {300, 400, 500, 600, 700, 750, 800};

// The figures that fly in a show: while one moves, its touches may pay.
constexpr ObjectKind kFliers[] = {ObjectKind::sun, ObjectKind::sweeper, ObjectKind::grape_button_2};

}  // namespace

const char* kind_name(Kind k) { return outcome_kind_info(k).report_name.data(); }
std::size_t kind_slot(Kind k) { return outcome_kind_info(k).report_slot; }
Kind kind_in_slot(int slot) { return outcome_kind_in_slot(static_cast<std::size_t>(slot)); }

SimMachine::SimMachine(const Settings& settings, std::uint64_t seed,
                       const std::vector<Assignment>& sets, bool fast)
    : fast_(fast), probe_(std::make_unique<Store>()) {
  Services services;
  Settings st = settings;
  st.state_dir.clear();  // a simulated machine saves nothing
  m_ = std::make_unique<Machine>(st, RandomStreams(seed), services);
  m_->engine.headless = fast;
  build_board(*m_);
  for (const Assignment& a : sets) value_at(a.ref, m_->s, m_->locals) = a.value;
  for (ObjectKind k : kFliers)
    if (Object* o = find_object(m_->engine, k)) fliers_.push_back(o);
  reserve_as_set_ = m_->s.reserve;
  full_frame({});
}

SimMachine::~SimMachine() = default;

void SimMachine::full_frame(const InputState& in) {
  forget_touch_pairs();
  run_frame(*m_, in);
}

// How many of the next frames are frames of the light's run in which the schedule moves only the
// light; `stage` says whether the frame after them changes only the light's pace and stage besides,
// or the phase from running to slowing down (see stage_frame). The schedule's next mark says which
// frame that is; a probe of the schedule on a scratch copy of its fields at that clock value says
// what it changes.
long SimMachine::quiet_run_frames(bool& stage) {
  const Store& s = m_->s;
  stage = false;
  // The all-lamps window can act in any frame of an empty table: every frame is tried.
  if (s.credits_total == 0) return probe_run_frames(stage, 0);
  const double gap = next_light_test_clock(s) - s.frame_clock;
  if (!(gap <= static_cast<double>(kMaxJump))) return kMaxJump;
  const auto n = static_cast<long>(gap) - 1;
  if (static_cast<double>(n + 1) != gap) return probe_run_frames(stage, 0);
  return probe_run_frames(stage, n);
}

// The schedule tried on the probe at one clock value after another from `from` frames on: the
// number of frames before the first one that changes more than the light.
long SimMachine::probe_run_frames(bool& stage, long from) {
  const Store& s = m_->s;
  Store& p = *probe_;
  stage = false;
  long n = from;
  for (; n < kMaxJump; ++n) {
    for (double Store::*f : kScheduleFields) p.*f = s.*f;
    p.frame_clock = s.frame_clock + static_cast<double>(n + 1);
    run_light_tests(p);
    // From running to slowing down is a change of stage too: every rule but the schedule's
    // treats the two phases alike.
    const bool slowing = s.phase == Phase::running && p.phase == Phase::slowing;
    if ((p.phase != s.phase && !slowing) || p.empty_table_frames != s.empty_table_frames ||
        p.light_stopped != s.light_stopped || p.all_lamps_flashing != s.all_lamps_flashing)
      break;
    if (slowing || p.light_step_frames != s.light_step_frames || p.light_stage != s.light_stage) {
      stage = true;
      break;
    }
  }
  return n;
}

// A frame of the run in which the schedule changes the light's pace and stage, and maybe the phase
// from running to slowing down: only the lamps' pictures read the pace and the stage, and the rules
// treat both phases of the run alike, so the frame runs the counters and the schedule alone.
void SimMachine::stage_frame() {
  forget_touch_pairs();
  advance_frame_counters(m_->s);
  run_light_schedule(m_->s);
}

// How many of the next frames are frames of a show held on the board (payout_running) that fall
// before the show's next mark, while the result stands. With a figure in flight they are flight
// frames (see flight_frame); a flight asked for but not begun yet begins in a figure's own frame,
// except the sweeper's, which begins in the touch phase that a flight frame runs.
long SimMachine::quiet_show_frames(bool& flying) {
  const Store& s = m_->s;
  flying = false;
  if (s.payout_running != 1 || s.light_stopped != 1) return 0;
  for (const Object* o : fliers_)
    if (o->on_path || o->speed != 0 || o->hspeed != 0) flying = true;
  if (s.grape_ride_request != 0 || s.sun_flight_request != 0) return 0;
  if (s.sweep_request != 0 && !flying) return 0;
  const double now = s.round_timer;
  if (now < 1) return 0;
  // The frame that reaches a mark acts; the frame after it too (a show's "after 300" and the
  // release of what the mark's frame finished).
  for (double mark : kShowMarks)
    if (mark > now + 1)
      return std::min(kMaxJump, static_cast<long>(mark - 1 - now));
    else if (now + 1 <= mark + 1)
      return 0;
  return 0;
}

long SimMachine::quiet_frames_ahead(bool& flying, bool& stage) {
  const Store& s = m_->s;
  flying = stage = false;
  if (s.paused != 0) return 0;
  if (s.phase == Phase::running || s.phase == Phase::slowing) return quiet_run_frames(stage);
  if (s.phase == Phase::stopped) return quiet_show_frames(flying);
  return 0;
}

// n quiet frames: each frame counter counts one per frame, so the counters are moved on by n - 1
// and the frame's own counter step makes the last frame's step (and what it derives from them).
void SimMachine::jump(long n) {
  forget_touch_pairs();
  Store& s = m_->s;
  const auto ahead = static_cast<double>(n - 1);
  s.frame_clock += ahead;
  s.round_timer += ahead;
  s.bet_pacing += ahead;
  advance_frame_counters(s);
}

// A quiet frame of a show while a figure flies: the per-frame handlers would only count, but the
// figure moves and its touches may pay. So the counters step, then the engine's own motion, touch
// and leave-board phases run as in a whole frame; only the input, countdowns, per-frame handlers
// and drawing are left out (nothing uses input or countdowns in a show).
void SimMachine::flight_frame() {
  advance_frame_counters(m_->s);
  Engine& e = m_->engine;
  e.run_motion();
  const Touches t = frame_touches();
  if (t != Touches::none) {
    e.run_touches();
    // A lamp's handler changes only the store and the books; another may change the objects.
    if (t == Touches::any) forget_touch_pairs();
  }
  e.run_leave_board();
}

// Every toucher with every live object of a target's name, as the touch pass pairs them (with
// a few more at most: a pair too many only makes the whole pass run), leaving out a lamp's pairs
// with figures whose touch does nothing; with `only_lamp_at`, no lamp but the one at that point.
// In flight frames nothing is created, freed or given a new picture or target except by a touch
// handler, so the pairs hold until a touch handler runs or another kind of frame comes.
void SimMachine::gather_touch_pairs(std::vector<TouchPair>& pairs, const Point* only_lamp_at) {
  Engine& e = m_->engine;
  const auto& pictures = e.assets().pictures;
  pairs.clear();
  // The live objects of each target name, looked up once (a few names serve all the touchers).
  for (auto& [name, objects] : target_objects_) objects.clear();
  std::size_t names = 0;
  auto objects_named = [&](std::string_view target) -> const std::vector<Object*>& {
    for (std::size_t i = 0; i < names; ++i) {
      const std::string_view name = target_objects_[i].first;
      // The touchers of a kind share their names' storage: most tests end at the first check.
      if ((name.data() == target.data() && name.size() == target.size()) || name == target)
        return target_objects_[i].second;
    }
    if (names == target_objects_.size()) target_objects_.emplace_back();
    auto& [name, objects] = target_objects_[names++];
    name = target;
    e.for_each_named(target, [&](Object& other) { objects.push_back(&other); });
    return objects;
  };
  for (Object* toucher : e.touchers()) {
    Object& o = *toucher;
    if (o.removed || o.touch_targets[0].empty() || o.picture == kNoPicture) continue;
    const bool lamp = kind_of(o) == ObjectKind::lamp_square;
    if (lamp && only_lamp_at && (o.x != only_lamp_at->x || o.y != only_lamp_at->y)) continue;
    const PictureInfo& po = pictures[static_cast<std::size_t>(o.picture)];
    for (const std::string_view target : o.touch_targets) {
      if (target.empty()) continue;
      for (Object* other : objects_named(target)) {
        if (other == &o || other->picture == kNoPicture) continue;
        const ObjectKind by = kind_of(*other);
        if (lamp && by != ObjectKind::sun && by != ObjectKind::sweeper) continue;
        const PictureInfo& pb = pictures[static_cast<std::size_t>(other->picture)];
        pairs.push_back({&o, other, (po.w + pb.w) / 2, (po.h + pb.h) / 2, lamp});
      }
    }
  }
}

void SimMachine::forget_touch_pairs() {
  touch_pairs_fresh_ = false;
  acting_square_ = kNoPairs;
}

// What this frame's touches would do, from the figures' own tests of whether a touch acts: a
// lamp's (lamp_touch_acts) and the sweeper's (sweeper_touch_acts); any other toucher's touch may
// do anything. Until the light point is the paying lamp's, every lamp's touch looks it up, the
// same point each time: then the look-up is done here and the pass left out.
SimMachine::Touches SimMachine::frame_touches() {
  Store& s = m_->s;
  const int paying = square_index(s.min_uncovered_square);
  auto acts = [&](const TouchPair& p) {
    if (p.lamp) return lamp_touch_acts(*m_, *p.a, *p.b);
    return kind_of(*p.a) != ObjectKind::sweeper || sweeper_touch_acts(*m_);
  };
  auto overlap = [](const TouchPair& p) {
    return std::fabs(p.a->x - p.b->x) < p.half_w && std::fabs(p.a->y - p.b->y) < p.half_h;
  };
  // Without a paying square a lamp's touch does nothing; with the light point on it already, only
  // the acting pairs can do anything.
  Point point{};
  if (paying >= 0) point = square(paying).lamp;
  if (paying < 0 || (s.lamp_point_x == point.x && s.lamp_point_y == point.y)) {
    if (acting_square_ != paying) {
      // Without a paying square no lamp acts: a point off the ring leaves every lamp out.
      const Point none{-1e9, -1e9};
      gather_touch_pairs(acting_pairs_, paying >= 0 ? &point : &none);
      acting_square_ = paying;
    }
    Touches t = Touches::none;
    for (const TouchPair& p : acting_pairs_) {
      if (!overlap(p) || !acts(p)) continue;
      if (!p.lamp) return Touches::any;
      t = Touches::paying_lamp;
    }
    return t;
  }
  if (!touch_pairs_fresh_) {
    gather_touch_pairs(touch_pairs_, nullptr);
    touch_pairs_fresh_ = true;
  }
  const double was_x = s.lamp_point_x, was_y = s.lamp_point_y;
  bool looked_up = false;
  Touches t = Touches::none;
  for (const TouchPair& p : touch_pairs_) {
    if (!overlap(p)) continue;
    if (!p.lamp) {
      if (!acts(p)) continue;
      t = Touches::any;
      break;
    }
    if (paying < 0) continue;
    if (!looked_up) {
      look_up_lamp_point(*m_, s.min_uncovered_square);
      looked_up = true;
    }
    if (lamp_touch_acts(*m_, *p.a, *p.b)) t = Touches::paying_lamp;
  }
  if (t != Touches::none) {  // the pass does its own look-ups, in its order
    s.lamp_point_x = was_x;
    s.lamp_point_y = was_y;
  }
  return t;
}

RoundResult SimMachine::play(const Stakes& stakes, const BeforeStart& before_start) {
  RoundResult r = play_to_collect(stakes, before_start);
  collect(r);
  return r;
}

RoundResult SimMachine::play_to_collect(const Stakes& stakes, const BeforeStart& before_start) {
  Machine& m = *m_;
  Store& s = m.s;
  RoundResult r;
  r.bets = stakes;
  for (std::size_t seat = 0; seat < 3; ++seat)
    for (std::size_t i = 0; i < 24; ++i) {
      const int b = stakes[seat][i];
      if (b == 0) continue;
      s.seats[seat].stakes[i] += b;
      s.seats[seat].credits -= b;
    }
  full_frame({});
  if (before_start) before_start(m);

  const double settlements = s.settled_rounds;
  InputState start;
  start.keys.set(static_cast<std::size_t>(Key::Right));
  full_frame(start);
  r.frames = 1;
  const InputState idle;
  for (; r.frames < kMaxRoundFrames; ++r.frames) {
    const bool settled = s.settled_rounds > settlements;
    const int paying = square_index(s.min_uncovered_square);
    const bool flight_over = s.payout_running == 1 && paying >= 0 &&
                             s.lamp_flashing[static_cast<std::size_t>(paying)] == 1 &&
                             s.round_timer >= kShowEndSoundFrame;
    if (s.phase == Phase::stopped && settled && (s.payout_running == 0 || flight_over)) {
      r.settled = true;
      break;
    }
    bool flying = false, stage = false;
    const long n = fast_ ? quiet_frames_ahead(flying, stage) : 0;
    if (n > 0 && flying) {
      flight_frame();
    } else if (stage) {
      if (n > 0) jump(n);
      stage_frame();
      r.frames += n;
    } else if (n > 0) {
      jump(n);
      r.frames += n - 1;
    } else {
      full_frame(idle);
    }
  }

  r.stop_square = static_cast<int>(s.stop_square);
  for (std::size_t seat = 0; seat < 3; ++seat) r.payouts[seat] = s.seats[seat].won_points;
  r.kind = s.settled_rounds > settlements ? m.settled_kind : Kind::loss;
  return r;
}

void SimMachine::collect(RoundResult& r) {
  Store& s = m_->s;
  InputState collect;
  collect.keys.set(static_cast<std::size_t>(Key::Up));
  full_frame(collect);
  for (std::size_t seat = 0; seat < 3; ++seat) r.credits[seat] = s.seats[seat].credits;
  r.reserve = s.reserve;
  r.fee_revenue = s.fee_revenue;
  r.overflow_revenue = s.overflow_revenue;
}

std::vector<std::pair<std::string, double>> all_values(const Machine& m) {
  std::vector<std::pair<std::string, double>> out;
  for (const FieldInfo& f : field_table()) {
    const std::span<const double> v = field_values(f, m.s, m.locals);
    if (!f.is_array) {
      out.emplace_back(f.name, v[0]);
      continue;
    }
    for (std::size_t i = 0; i < v.size(); ++i)
      out.emplace_back(f.name + "[" + std::to_string(i) + "]", v[i]);
  }
  return out;
}

}  // namespace fr::sim
