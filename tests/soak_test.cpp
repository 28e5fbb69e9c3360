// A long randomized run of the whole machine: a seeded random player bets with the buttons and the
// keys, starts, re-bets, collects and changes seats, and now and then the outcome draws are forced
// so that every outcome kind comes up. After every frame: the money is all there, no round is held
// for ever, and every run stops the light on the square chosen for it; in every idle frame the
// books reconcile. The same play on two machines, one of them building the exposure tables in
// every frame, leaves every field of the store equal.
//
// The run is split into shards with seeds of their own so that they run side by side.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "board/board.h"
#include "board/kinds.h"
#include "books/books.h"
#include "storage/state_file.h"
#include "state/machine.h"
#include "state/object_kind.h"
#include "state/squares.h"

namespace fr {
namespace {

constexpr long kFramesPerShard = 100000;  // ten shards: a million frames
constexpr long kMaxShow = 800;            // frames of the longest show after the stop
constexpr long kMaxUnsettled = 2000;      // frames a stopped round may stay unsettled
constexpr long kMaxRun = 400;             // counting frames of one run of the light

// What came up during a shard.
struct Kinds : EventSink {
  std::map<ObjectKind, long> seen;
  void created(std::string_view name) override { ++seen[object_kind_named(name)]; }
};

// The random player. It acts through the input snapshot only, as a person at the machine would,
// apart from the forced draws and the credits it tops up (both counted by the checks).
class Player {
 public:
  explicit Player(std::uint64_t seed) : rng_(seed) {}

  // The input for the next frame. Each action begins with a frame in which nothing is held, so
  // that a click is a press even right after a held button.
  InputState next(Machine& m, double& topped_up) {
    InputState in;
    if (left_ == 0) {
      choose(m, topped_up);
      in.mouse_x = held_.mouse_x;
      in.mouse_y = held_.mouse_y;
      first_ = true;
      collects_ = false;
      return in;
    }
    --left_;
    in = held_;
    if (release_next_ && left_ == 0) in.buttons = {};
    collects_ = in.key(Key::Up) || (first_ && collect_click_);
    first_ = false;
    return in;
  }
  // Whether the input just given collects (the Up arrow, or the press on the collect button).
  bool collects() const { return collects_; }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  void point_at(Machine& m, ObjectKind kind) {
    if (const Object* o = find_object(m.engine, kind)) {
      held_.mouse_x = o->x;
      held_.mouse_y = o->y;
    }
  }

  void choose(Machine& m, double& topped_up) {
    held_ = InputState{};
    release_next_ = false;
    collect_click_ = false;
    const int square = kBettableSquares[static_cast<std::size_t>(pick(0, 21))];
    const int what = pick(0, 99);
    if (what < 30) {  // bet with a fruit button, held
      point_at(m, fr::square(square).button_kind);
      held_.buttons[0] = true;
      left_ = pick(3, 40);
    } else if (what < 45) {  // bet with a letter key
      held_.keys.set(static_cast<std::size_t>(*fr::square(square).key));
      left_ = pick(3, 40);
    } else if (what < 60) {  // start (or re-bet) with the Right arrow, sometimes held long
      force_draws(m);
      held_.keys.set(static_cast<std::size_t>(Key::Right));
      left_ = chance(20) ? pick(100, 600) : pick(1, 4);
    } else if (what < 66) {  // click the start button
      force_draws(m);
      point_at(m, ObjectKind::start_button);
      held_.buttons[0] = true;
      release_next_ = true;
      left_ = 2;
    } else if (what < 76) {  // collect with the Up arrow
      held_.keys.set(static_cast<std::size_t>(Key::Up));
      left_ = pick(1, 3);
    } else if (what < 82) {  // click the collect button
      point_at(m, ObjectKind::collect_button);
      held_.buttons[0] = true;
      release_next_ = true;
      collect_click_ = true;
      left_ = 2;
    } else if (what < 87) {  // make another seat active
      static constexpr ObjectKind seats[] = {ObjectKind::seat_lamp_1, ObjectKind::seat_lamp_2,
                                             ObjectKind::seat_lamp_3};
      point_at(m, seats[pick(0, 2)]);
      held_.buttons[0] = true;
      release_next_ = true;
      left_ = 2;
    } else {  // wait and watch
      left_ = pick(1, 120);
    }
    // A seat that has run dry is topped up now and then, so that play goes on; the empty machine
    // is left to itself the rest of the time.
    if (chance(2)) {
      double* credits[] = {&m.s.seats[0].credits, &m.s.seats[1].credits, &m.s.seats[2].credits};
      const int seat = pick(0, 2);
      double& c = *credits[seat];
      if (c < 20) {
        book_credits(m, seat + 1, c, c + 500, EventKind::top_up);
        topped_up += 500;
      }
    }
  }

  // The outcome selector and the other draws of the coming round, forced while the machine is idle
  // (its latches are set, so the controller keeps them until it clears them itself).
  void force_draws(Machine& m) {
    if (m.s.phase != 0 || !chance(85)) return;
    static constexpr int kinds[] = {3, 3, 3, 8, 9, 10, 5, 6, 17, 7, 18, 0, 1, 2, 4};
    m.s.outcome_kind_draw = kinds[pick(0, static_cast<int>(std::size(kinds)) - 1)];
    m.s.outcome_kind_draw_latched = 1;
    m.locals.group_draw = pick(0, 3);
    m.s.group_draw_latched = 1;
    m.s.side_draw = pick(0, 1);
    m.s.side_draw_latched = 1;
  }

  std::mt19937_64 rng_;
  InputState held_;
  int left_ = 0;
  bool release_next_ = false;
  bool collect_click_ = false;
  bool collects_ = false;
  bool first_ = false;
};

double stakes(const Store& s) {
  double sum = 0;
  for (int k : kBettableSquares) {
    const auto i = static_cast<std::size_t>(k);
    sum += s.seats[0].stakes[i] + s.seats[1].stakes[i] + s.seats[2].stakes[i];
  }
  return sum;
}

// All the money there is, the stakes counted until the round's settlement has taken them.
double money(const Store& s, bool settled) {
  return s.seats[0].credits + s.seats[1].credits + s.seats[2].credits + s.seats[0].won_points +
         s.seats[1].won_points + s.seats[2].won_points + (settled ? 0 : stakes(s)) + s.reserve +
         s.fee_revenue + s.overflow_revenue;
}

// The round's state, for a failure message.
std::string describe(Machine& m) {
  const Store& s = m.s;
  std::string out;
  for (const char* name : {"cambas", "datbaslai", "nganlen", "ngan1bong", "chaydi2", "d2", "rand4",
                           "bas2", "minb", "tvao", "chobanbas", "tinhtien", "chaybas2",
                           "chophepban", "quayvong14", "quayvong7", "quetvong", "ngung_chay"}) {
    const auto ref = parse_value_ref(name);
    out += std::string(", ") + name + " " + std::to_string(value_at(*ref, m.s, m.locals));
  }
  if (s.min_uncovered_square >= 0 && s.min_uncovered_square < kSquares)
    out += ", bgoisang[bas2] " +
           std::to_string(s.lamp_flashing[static_cast<std::size_t>(s.min_uncovered_square)]);
  for (ObjectKind k : {ObjectKind::sun, ObjectKind::sweeper, ObjectKind::grape_button_2})
    if (const Object* o = find_object(m.engine, k))
      out += ", " + std::string(object_kind_name(k)) + " at " + std::to_string(o->x) + " " +
             std::to_string(o->y) + (o->on_path ? " flying" : "");
  return out;
}

double s_settled(const Machine& m) { return m.s.settled_rounds; }

void soak(std::uint64_t seed) {
  Kinds kinds;
  Services sv;
  sv.events = &kinds;
  Machine m{.rng = RandomStreams(seed), .services = sv};
  build_board(m);
  Books books(m);
  Player player(seed * 7919 + 1);

  bool settled = false;
  double expected = money(m.s, settled);
  double last_phase = m.s.phase, last_solanbas = m.s.settled_rounds;
  long held = 0, unsettled = 0, running = 0, stops = 0, immediate = 0;
  long spins = 0, sweeps = 0, all_lamps = 0, lamp_shows = 0;
  Snapshot snap;

  for (long frame = 0; frame < kFramesPerShard; ++frame) {
    double topped_up = 0;
    const InputState in = player.next(m, topped_up);
    expected += topped_up;
    const double flying14 = m.s.sun_flight_request, flying7 = m.s.sweep_request;
    run_frame(m, in);
    const Store& s = m.s;

    // The stakes leave the count when a settlement takes them and come back with every new round.
    const bool settlement = s.settled_rounds != last_solanbas;
    if (last_phase == 3 && s.phase != 3)
      settled = false;
    else if (settlement)
      settled = true;
    const double now = money(s, settled);
    if (now != expected) {
      ADD_FAILURE() << "money " << now << " instead of " << expected << " at frame " << frame;
      return;
    }
    // The books reconcile in every idle frame: each seat, and the reserve.
    if (s.phase == 0) {
      const Balance b = books.balance();
      if (!b.balanced()) {
        ADD_FAILURE() << "books off by seats " << b.seat_diff[0] << " " << b.seat_diff[1] << " "
                      << b.seat_diff[2] << ", reserve " << b.machine_diff << " at frame " << frame
                      << describe(m);
        return;
      }
    }

    if (s.phase == 3 && last_phase != 3 && last_phase != 0) {
      ++stops;
      if (s.light_position != s.stop_square + 1) {
        ADD_FAILURE() << "light on " << s.light_position << " for d2 " << s.stop_square
                      << " at frame " << frame;
        return;
      }
      if (settlement) ++immediate;
    }
    running = (s.phase == 1 || s.phase == 2) && s.paused == 0 ? running + 1 : 0;
    // Every show is over, or can be released by the collect command, once the board has been held
    // for longer than the longest show: a collect must then free it.
    const bool stuck = player.collects() && held > kMaxShow && s.payout_running == 1;
    held = s.payout_running == 1 ? held + 1 : 0;
    unsettled = s.phase == 3 && !settled && stakes(s) != 0 ? unsettled + 1 : 0;
    if (running > kMaxRun || stuck || unsettled > kMaxUnsettled) {
      ADD_FAILURE() << "round held: running " << running << ", board held " << held
                    << ", unsettled " << unsettled << " at frame " << frame << describe(m);
      return;
    }

    spins += flying14 == 0 && s.sun_flight_request == 1;
    sweeps += flying7 == 0 && s.sweep_request == 1;
    if (s.phase == 3 && s.all_lamps_flashing == 1 && s.payout_running == 1 && last_phase != 3)
      ++all_lamps;
    // A lamp show lights the paying lamp as it pays.
    if (settlement && s.min_uncovered_square >= 0 && s.min_uncovered_square < kSquares &&
        s.lamp_steady[static_cast<std::size_t>(s.min_uncovered_square)] == 1)
      ++lamp_shows;
    last_phase = s.phase;
    last_solanbas = s.settled_rounds;
  }

  for (auto [name, n] : {std::pair<const char*, long>{"stops", stops},
                         {"spins", spins},
                         {"sweeps", sweeps},
                         {"all_lamps", all_lamps},
                         {"lamp_shows", lamp_shows}})
    testing::Test::RecordProperty(name, static_cast<int>(n));
  EXPECT_GT(immediate, 0) << "no round settled at its stop";
  // Every settlement is a round in the books, each outcome kind counted once.
  const Meters& mt = books.meters();
  EXPECT_EQ(mt.games, s_settled(m));
  double kinds_sum = 0;
  for (double k : mt.outcomes) kinds_sum += k;
  EXPECT_EQ(kinds_sum, mt.games);
  EXPECT_EQ(mt.won, mt.seats[0].won + mt.seats[1].won + mt.seats[2].won);
  EXPECT_GT(spins, 0);
  EXPECT_GT(sweeps, 0);
  EXPECT_GT(all_lamps, 0);
  EXPECT_GT(lamp_shows, 0);
  for (ObjectKind figure :
       {ObjectKind::lion_figure, ObjectKind::frog_figure, ObjectKind::robot_figure})
    EXPECT_GT(kinds.seen[figure], 0) << object_kind_name(figure);
}

// The first field in which two machines differ, bit for bit, or empty.
std::string first_difference(const Machine& a, const Machine& b) {
  for (const FieldInfo& f : field_table()) {
    const std::span<const double> x = field_values(f, a.s, a.locals);
    const std::span<const double> y = field_values(f, b.s, b.locals);
    if (std::memcmp(x.data(), y.data(), x.size_bytes()) != 0) return f.name;
  }
  return {};
}

// The exposure tables are built only when a field they read or fill in has changed: the same play
// on a machine that builds them in every frame leaves every field equal after every frame.
void kept_tables_soak(std::uint64_t seed) {
  Machine kept{.rng = RandomStreams(seed)}, built{.rng = RandomStreams(seed)};
  built.rebuild_exposure_always = true;
  build_board(kept);
  build_board(built);
  Player kept_player(seed * 7919 + 1), built_player(seed * 7919 + 1);
  for (long frame = 0; frame < kFramesPerShard; ++frame) {
    double topped_up = 0;
    run_frame(kept, kept_player.next(kept, topped_up));
    run_frame(built, built_player.next(built, topped_up));
    if (const std::string field = first_difference(kept, built); !field.empty()) {
      ADD_FAILURE() << field << " differs at frame " << frame;
      return;
    }
  }
  EXPECT_GT(kept.s.settled_rounds, 0);
}

class Soak : public testing::TestWithParam<std::uint64_t> {};

TEST_P(Soak, MoneyStaysAndEveryRoundEnds) { soak(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shards, Soak, testing::Range<std::uint64_t>(1, 11));

class KeptTables : public testing::TestWithParam<std::uint64_t> {};

TEST_P(KeptTables, EqualTheTablesBuiltEveryFrame) { kept_tables_soak(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shards, KeptTables, testing::Range<std::uint64_t>(1, 4));

}  // namespace
}  // namespace fr
