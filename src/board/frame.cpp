// One frame of the game. The engine's phases run in their order (input, countdowns, per-frame
// handlers, motion, touches, leaving the board, drawing); within the per-frame phase the steps
// below run in the order written, each either a function over the machine or the handlers of the
// objects that the step names.

#include "board/frame.h"

#include <algorithm>
#include <array>

#include "board/object_table.h"
#include "books/books.h"
#include "cabinet/cabinet_inputs.h"
#include "operator/invitation.h"
#include "operator/operator.h"
#include "operator/service_menu.h"
#include "outcome/siren.h"
#include "round/lamps.h"
#include "state/frame_counters.h"
#include "state/machine.h"
#include "storage/persistence.h"

namespace fr {
namespace {

// The rank of each step's last object: the last row of the step in the table.
constexpr auto kLastRank = [] {
  std::array<int, static_cast<std::size_t>(Step::count)> last{};
  last.fill(-1);
  for (std::size_t row = 0; row < std::size(kObjectRows); ++row)
    last[static_cast<std::size_t>(kObjectRows[row].step)] = static_cast<int>(row);
  for (std::size_t i = 1; i < last.size(); ++i) last[i] = std::max(last[i], last[i - 1]);
  return last;
}();

// The handlers of the step's objects (every object of an earlier step has run by then).
void objects_of(Machine& m, Step step) {
  m.engine.run_frame_handlers_through(kLastRank[static_cast<std::size_t>(step)]);
}

}  // namespace

void run_frame(Machine& m, const InputState& in) {
  Engine& e = m.engine;
  // The day meters roll over before anything of the frame is booked.
  if (m.books)
    m.books->roll_day(day_number(m.books->now(),
                                 m.services.clock ? m.services.clock->utc_offset_s() : 0,
                                 m.settings.day_starts_at));
  // Coins and the door first: an open door stops this frame's bets, start and collect.
  read_cabinet_inputs(m, in);
  // The service menu before the board: while it is open the board gets no keys or buttons.
  InputState held_back;
  e.begin_frame(service_menu_frame(m, in, held_back) ? held_back : in);
  update_invitation(m, in);
  e.deliver_input();  // bets, start, collect, seats, operator controls
  e.run_countdowns();

  e.begin_frame_handlers();
  objects_of(m, Step::start_up);  // start-up, the screen's view, the intro pointer
  // Before every lamp, never between two of them: the light's schedule reads the frame clock.
  advance_frame_counters(m.s);
  objects_of(m, Step::frame_counters);
  objects_of(m, Step::controls);  // hover frames, pressed flags, the sun's and the grape's rides
  run_ring(m);                    // the light's schedule once, then every lamp's picture
  objects_of(m, Step::ring);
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
  objects_of(m, Step::top_up);
  e.end_frame_handlers();  // the objects of no kind

  e.run_motion();
  e.run_touches();  // the flying figures reach the paying lamp
  e.run_leave_board();
  e.end_frame();  // removals, animation and the draw list
}

}  // namespace fr
