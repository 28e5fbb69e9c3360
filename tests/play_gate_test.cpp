// The play gate: every hold against every action, on the real controls (a bet step, the player's
// start and its re-bet, the collect command, a coin, an operator's prompt, the attract start), and
// what the floor is told.

#include "books/play_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "betting/buttons.h"
#include "board/board.h"
#include "books/books.h"
#include "cabinet/cabinet_inputs.h"
#include "operator/operator.h"
#include "round/round.h"
#include "scripted_prompter.h"
#include "state/machine.h"
#include "state/phase.h"

namespace fr {
namespace {

enum class Standing {
  none,
  program_check,
  critical_error,
  books_not_writable,
  door_open,
  floor,
  service_menu
};

// A machine with books, every seat with credits, and one hold (or none) standing.
struct Gated {
  ScriptedPrompter prompter;
  std::unique_ptr<Machine> m;
  std::optional<Books> books;

  explicit Gated(Standing setup) {
    Services sv;
    sv.prompter = &prompter;
    Settings st;
    st.coin_keys = {"5", "", ""};
    m.reset(new Machine{.settings = st, .services = sv});
    build_board(*m);
    books.emplace(*m);
    books->begin("start values");
    switch (setup) {
      case Standing::none:
        break;
      case Standing::program_check:
        m->program_locked = true;
        break;
      case Standing::critical_error:
        m->s.seats[0].credits += 5;  // money no record explains
        books->check_identities("test");
        m->s.seats[0].credits -= 5;
        break;
      case Standing::books_not_writable:
        books->set_storage_problem("the disk is full");
        break;
      case Standing::door_open:
        m->cabinet.door_open = true;
        break;
      case Standing::floor:
        m->out_of_service = true;
        break;
      case Standing::service_menu:
        m->service.open = true;
        break;
    }
  }
  Store& s() { return m->s; }

  // Whether the control did its work.
  bool act(Action a) {
    Store& s = m->s;
    switch (a) {
      case Action::bet: {
        s.seats[0].active = 1;
        s.bet_pacing_mod3 = 0;
        const double before = s.seats[0].credits;
        bet_step(*m, 0);
        return s.seats[0].credits == before - 1;
      }
      case Action::start:
        s.seats[0].stakes[0] = 1;
        s.table_stake = 1;
        player_start(*m);
        return s.phase == Phase::running;
      case Action::rebet: {
        // A stopped board with one point on square 0: the start re-bets it, then runs.
        s.phase = Phase::stopped;
        s.light_stopped = 1;
        s.table_stake = 1;
        s.seats[0].round_stake = 1;
        const double before = s.seats[0].credits;
        player_start(*m);
        return s.seats[0].credits == before - 1 && s.phase == Phase::running;
      }
      case Action::collect: {
        s.seats[1].won_points = 30;
        const double before = s.seats[1].credits;
        collect_command(*m);
        return s.seats[1].credits == before + 30;
      }
      case Action::coin: {
        const double before = s.seats[0].credits;
        InputState in;
        in.keys.set(static_cast<std::size_t>(Key::D5));
        read_cabinet_inputs(*m, in);
        return s.seats[0].credits == before + 1;
      }
      case Action::prompt:
        s.display_mode = 1;
        s.fee_prompt_clicks = 10;
        prompter.answers = {"7"};
        click_counter_step(*m, CounterPrompt::fee);
        return !prompter.captions.empty() && s.fee == 7;
      case Action::attract: {
        for (Seat& seat : s.seats) seat.credits = 0;
        s.credits_total = 0;
        s.table_stake = 0;
        s.empty_table_frames = 200;
        m->engine.find("cl")->on_frame(*m);
        return s.phase == Phase::running;
      }
    }
    return false;
  }
};

// The whole rule, one row per hold: whether each action goes ahead, and what the floor is told.
TEST(PlayGate, EveryHoldAgainstEveryAction) {
  constexpr bool Y = true, N = false;
  struct Case {
    Standing setup;
    const char* what;
    std::optional<Hold> hold;
    // bet, start, rebet, collect, coin, prompt, attract
    bool goes[kActions];
    const char* floor;
  };
  const Case cases[] = {
      {Standing::none, "nothing holds", std::nullopt, {Y, Y, Y, Y, Y, Y, Y}, "online"},
      {Standing::program_check,
       "a failed program check",
       Hold::program_check,
       {N, N, N, N, Y, Y, N},
       "locked"},
      {Standing::critical_error,
       "the critical-memory error",
       Hold::critical_error,
       {N, N, N, Y, Y, Y, N},
       "locked"},
      {Standing::books_not_writable,
       "books that cannot be written",
       Hold::books_not_writable,
       {N, N, N, Y, Y, Y, N},
       "locked"},
      {Standing::door_open, "the open door", Hold::door_open, {N, N, N, N, Y, Y, N}, "door open"},
      // The attract start is a start: a disabled machine makes no attract runs either.
      {Standing::floor,
       "disabled from the floor",
       Hold::floor_disabled,
       {N, N, N, Y, Y, Y, N},
       "out of service"},
      // The attendant's menu holds play; a coin still counts (outside the input test).
      {Standing::service_menu,
       "the service menu",
       Hold::service_menu,
       {N, N, N, N, Y, Y, N},
       "in service"},
  };
  const char* names[] = {"bet", "start", "rebet", "collect", "coin", "prompt", "attract"};
  for (const Case& c : cases) {
    for (std::size_t a = 0; a < kActions; ++a) {
      SCOPED_TRACE(std::string(c.what) + ", " + names[a]);
      Gated g(c.setup);
      const auto action = static_cast<Action>(a);
      EXPECT_EQ(allowed(*g.m, action), c.goes[a]);
      EXPECT_EQ(refusal(*g.m, action), c.goes[a] ? std::nullopt : c.hold);
      EXPECT_EQ(floor_status(*g.m), c.floor);
      EXPECT_EQ(g.act(action), c.goes[a]) << "the control disagrees with the gate";
    }
  }
}

// Several holds at once: the most urgent is the reason, and the floor hears it.
TEST(PlayGate, TheMostUrgentHoldIsTheReason) {
  Gated g(Standing::floor);
  g.m->cabinet.door_open = true;
  EXPECT_EQ(refusal(*g.m, Action::bet), Hold::door_open);
  EXPECT_EQ(refusal(*g.m, Action::collect), Hold::door_open);
  EXPECT_EQ(floor_status(*g.m), "door open");
  g.m->program_locked = true;
  EXPECT_EQ(refusal(*g.m, Action::start), Hold::program_check);
  EXPECT_EQ(floor_status(*g.m), "locked");
  g.m->program_locked = false;
  g.m->cabinet.door_open = false;
  EXPECT_EQ(refusal(*g.m, Action::collect), std::nullopt);
  EXPECT_EQ(refusal(*g.m, Action::attract), Hold::floor_disabled);
}

// A machine without books (a bare test machine, the simulator) is held by nothing of the books.
TEST(PlayGate, NoBooksHoldNothing) {
  Machine m;
  build_board(m);
  for (std::size_t a = 0; a < kActions; ++a) EXPECT_TRUE(allowed(m, static_cast<Action>(a)));
  EXPECT_EQ(floor_status(m), "online");
}

}  // namespace
}  // namespace fr
