// One frame of the game. The engine's phases run in their order (input, countdowns, per-frame
// handlers, motion, touches, leaving the board, drawing); within the per-frame phase the steps
// below run in the order written, each either a function over the machine or the handlers of the
// objects that the step names.

#include "board/frame.h"

#include <array>
#include <limits>
#include <span>

#include "operator/cabinet_inputs.h"
#include "operator/operator.h"
#include "operator/persistence.h"
#include "outcome/siren.h"
#include "round/lamps.h"
#include "state/frame_counters.h"
#include "state/machine.h"

namespace fr {
namespace {

// The steps of the per-frame phase whose work is the objects' own, each with its objects in the
// order their handlers run (also the order of their input and draw handlers).
enum class Step : unsigned char {
  start_up,
  frame_counters,
  controls,
  ring,
  outcome_controller,
  collect_and_release,
  figures,
  pictures_follow_light,
  operator_keys,
  decoration,
  text,
  siren_save_panel,
  count
};

using Names = std::span<const std::string_view>;
constexpr std::string_view kStartUp[] = {"taorabandau", "tammanhinh", "huongdan"};
// The objects whose state the counters live beside (the counting itself is a function).
constexpr std::string_view kFrameCounters[] = {"ban_phim", "clock_tick", "tao_score"};
// The sun, the start button, the seat lamps, the fruit buttons in their table's order, the pointer.
constexpr std::string_view kControls[] = {
    "object18",  "cl",        "stt1",    "stt2",   "stt3",    "buoi1",   "buoi2",
    "chomchom1", "chomchom2", "chuoi1",  "chuoi2", "duahau1", "duahau2", "khe1",
    "khe2",      "mancau1",   "mancau2", "mit1",   "mit2",    "nho1",    "nho2",
    "tao1",      "tao2",      "xoai1",   "xoai2",  "cup1",    "cup2",    "glo_chuot"};
constexpr std::string_view kRing[] = {"object29"};
constexpr std::string_view kOutcomeController[] = {"xulybas"};
constexpr std::string_view kCollectAndRelease[] = {"object53"};
constexpr std::string_view kFigures[] = {"cangquet", "lavomin2", "tekomi2", "rubaxo2", "rong2"};
constexpr std::string_view kPicturesFollowLight[] = {"tao_hinh_giua", "hinh"};
constexpr std::string_view kOperatorKeys[] = {"chinhgame", "xoa"};
constexpr std::string_view kDecoration[] = {"thoatgame", "tuong", "phong1", "object24"};
constexpr std::string_view kText[] = {"lenhve", "lenhve2"};
constexpr std::string_view kSirenSavePanel[] = {"tao_ins_va_bien"};

constexpr std::array<Names, static_cast<std::size_t>(Step::count)> kStepObjects{
    kStartUp,           kFrameCounters,     kControls, kRing,
    kOutcomeController, kCollectAndRelease, kFigures,  kPicturesFollowLight,
    kOperatorKeys,      kDecoration,        kText,     kSirenSavePanel};

// The rank of each step's last object (ranks count the names of all steps in order).
constexpr auto kLastRank = [] {
  std::array<int, kStepObjects.size()> last{};
  int rank = -1;
  for (std::size_t i = 0; i < kStepObjects.size(); ++i)
    last[i] = rank += static_cast<int>(kStepObjects[i].size());
  return last;
}();

// The handlers of the step's objects (every object of an earlier step has run by then).
void objects_of(Machine& m, Step step) {
  m.engine.run_frame_handlers_through(kLastRank[static_cast<std::size_t>(step)]);
}

}  // namespace

int frame_rank(std::string_view name) {
  if (name.starts_with("hinh") && name.size() > 4 && name[4] >= '0' && name[4] <= '9')
    name = "hinh";
  int rank = 0;
  for (Names names : kStepObjects)
    for (std::string_view n : names) {
      if (n == name) return rank;
      ++rank;
    }
  return rank;  // unknown names run last
}

void run_frame(Machine& m, const InputState& in) {
  Engine& e = m.engine;
  // Coins and the door first: an open door stops this frame's bets, start and collect.
  read_cabinet_inputs(m, in);
  e.begin_frame(in);
  e.deliver_input();  // bets, start, collect, seats, operator controls
  e.run_countdowns();

  e.begin_frame_handlers();
  objects_of(m, Step::start_up);  // start-up, the screen's view, the intro pointer
  // Before every lamp, never between two of them: the light's schedule reads the frame clock.
  advance_frame_counters(m.s);
  objects_of(m, Step::controls);  // hover frames, pressed flags, the sun's and the grape's rides
  run_ring(m);                    // the light's schedule once, then every lamp's picture
  // After the ring, so that a stop is settled in the frame in which it happens, before a key still
  // held in the next frame can re-bet or clear the round.
  objects_of(m, Step::outcome_controller);
  // After the controller, so that a finished show is released in the frame in which it ends.
  objects_of(m, Step::collect_and_release);
  objects_of(m, Step::figures);
  objects_of(m, Step::pictures_follow_light);  // the centre picture, the result sounds
  objects_of(m, Step::operator_keys);
  objects_of(m, Step::decoration);
  objects_of(m, Step::text);
  update_siren(m);
  save_step(m);  // last but the panel: the state as the frame leaves it
  update_panel_totals(m.s);
  e.end_frame_handlers();

  e.run_motion();
  e.run_touches();  // the flying figures reach the paying lamp
  e.run_leave_board();
  e.end_frame();  // removals, animation and the draw list
}

void Machine::step(const InputState& in) { run_frame(*this, in); }

}  // namespace fr
