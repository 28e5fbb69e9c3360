#pragma once
// One simulated machine: a whole Machine built as the game builds it, played round by round.
//
// A round is: the stakes are placed, one idle frame lets the controller see them and make the
// round's draws, the start command, frames until the round has settled and its show is over, the
// collect command. The fast path runs the same frames, but a frame of the light's run in which
// the light's schedule would change nothing but the light's position runs only the frame
// counters; the next whole frame brings the position up to date from the clock. So does a frame
// of a show between its marks; while a figure flies in it, such a frame also runs the engine's
// motion, touch and leave-board phases, for the figure's touches may pay. Money and the stop
// square come out the same (the whole machine too, but for the intro pointer), which the
// comparison tests check round by round.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "state/machine.h"
#include "state/outcome_kind.h"
#include "state/store.h"

namespace fr::sim {

using Stakes = std::array<std::array<int, 24>, 3>;

// How a round ended: the kind that the books record for its settlement (a round that never
// settled counts as a loss). The reports name and order the kinds as outcome_kind.def says.
using Kind = OutcomeKind;
constexpr int kKinds = static_cast<int>(kOutcomeKinds);
const char* kind_name(Kind k);
// A kind's place in the reports' tallies, and the kind in a place.
std::size_t kind_slot(Kind k);
Kind kind_in_slot(int slot);

struct RoundResult {
  Stakes bets{};
  int stop_square = 0;
  Kind kind = Kind::loss;
  std::array<double, 3> payouts{};  // won points before the collect
  std::array<double, 3> credits{};  // after the collect
  double reserve = 0, fee_revenue = 0, overflow_revenue = 0;
  long frames = 0;  // from the start frame to the last frame before the collect
  bool settled = false;
};

// A value of the machine, set by stored name.
struct Assignment {
  ValueRef ref;
  double value = 0;
};

class SimMachine {
 public:
  SimMachine(const Settings& settings, std::uint64_t seed, const std::vector<Assignment>& sets,
             bool fast);
  ~SimMachine();
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;
  Machine& machine() { return *m_; }
  const Store& store() const { return m_->s; }
  // The reserve as the start values and the assignments left it, before the first frame moved
  // what lies above its cap to overflow.
  double reserve_as_set() const { return reserve_as_set_; }

  // Called with the machine as it stands right before the start command (stakes placed, the
  // round's draws made): to record it, or to force a draw.
  using BeforeStart = std::function<void(Machine&)>;

  // Plays one round with these stakes; the caller has made sure every seat can pay them.
  RoundResult play(const Stakes& stakes, const BeforeStart& before_start = {});
  // The same in two steps: the round up to its collect (the result without the credits, reserve
  // and revenues after it), then the collect.
  RoundResult play_to_collect(const Stakes& stakes, const BeforeStart& before_start = {});
  void collect(RoundResult& r);

 private:
  void full_frame(const InputState& in);
  long quiet_frames_ahead(bool& flying, bool& stage);
  long quiet_run_frames(bool& stage);
  long probe_run_frames(bool& stage, long from);
  void stage_frame();
  long quiet_show_frames(bool& flying);
  void jump(long n);
  void flight_frame();
  struct TouchPair;
  void gather_touch_pairs(std::vector<TouchPair>& pairs, const Point* only_lamp_at);
  void forget_touch_pairs();
  enum class Touches { none, paying_lamp, any };
  Touches frame_touches();

  std::unique_ptr<Machine> m_;
  bool fast_;
  double reserve_as_set_ = 0;
  std::vector<Object*> fliers_;
  std::unique_ptr<Store> probe_;  // scratch store for the schedule probe
  // The pairs the engine's touch pass tests, with the half sizes it compares against; good while
  // only flight frames without a touch follow one another (nothing but motion changes then).
  struct TouchPair {
    const Object* a;
    const Object* b;
    double half_w, half_h;
    bool lamp;  // a lamp with a figure that pays through it: only the paying lamp's touch acts
  };
  std::vector<TouchPair> touch_pairs_;
  bool touch_pairs_fresh_ = false;
  // Once the light point is the paying lamp's, another lamp's touch changes nothing: these are the
  // pairs that can still act (the paying lamp's and the figures' own), for the paying square.
  std::vector<TouchPair> acting_pairs_;
  static constexpr int kNoPairs = -2;
  int acting_square_ = kNoPairs;  // the paying square they were gathered for
  std::vector<std::pair<std::string_view, std::vector<Object*>>> target_objects_;
};

// Every field and controller value with its name, in table order, as "set" lines would write them.
std::vector<std::pair<std::string, double>> all_values(const Machine& m);

}  // namespace fr::sim
