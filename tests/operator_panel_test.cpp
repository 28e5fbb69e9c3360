// The operator panel, the statistics column, the run counters, the panel values and the
// click-counter prompts of the sun figure and the sweeper.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "board/board.h"
#include "operator/operator.h"
#include "config/secrets.h"
#include "scripted_prompter.h"
#include "state/machine.h"

namespace fr {
namespace {

// Flattens each text command to "x,y,colour,text", so a whole panel compares as a list of strings
// in drawing order. Coordinates lose any fraction in the cast to int. Commands of other kinds are
// dropped, so a stray rectangle does not show here and has to be looked for in the draw list
// itself.
std::vector<std::string> texts_of(const DrawList& d) {
  std::vector<std::string> out;
  for (const DrawCommand& c : d.commands())
    if (c.kind == DrawCommand::Kind::text)
      out.push_back(std::to_string(static_cast<int>(c.x)) + "," +
                    std::to_string(static_cast<int>(c.y)) + "," + std::to_string(c.colour) + "," +
                    text_of(c));
  return out;
}

// Runs one drawing hook alone, without a frame. The list is cleared first, so the result holds
// nothing left by an earlier frame or hook. The commands stay in the engine's list afterwards, and
// callers rely on that to inspect the rectangle.
std::vector<std::string> drawn(Machine& m, void (*hook)(Machine&)) {
  m.engine.draw().clear();
  hook(m);
  return texts_of(m.engine.draw());
}

TEST(OperatorPanel, ShowsTheAccountsWithTheStartValuesInEveryModeButZero) {
  Machine m;
  build_board(m);
  m.s.credits_total = 6000;  // the seats' credits added up, as the controller keeps it
  run_frame(m, {});
  // With the start values this is 605999, the figure expected on the TTC1 line below; the next one
  // is 1000005998, on the TTCn line. The frame above has to run first, since it works out both
  // from credits_total.
  EXPECT_EQ(m.s.panel_credits_plus_reserve, 6000 + 600000 - 1);
  EXPECT_EQ(m.s.panel_credits_plus_cap, 6000 + 999999999.0 - 1);
  m.s.display_mode = 0;
  EXPECT_TRUE(drawn(m, draw_operator_panel).empty());
  EXPECT_TRUE(m.engine.draw().commands().empty());  // no rectangle either
  for (double mode : {1, 2, 3, 4}) {
    m.s.display_mode = mode;
    EXPECT_EQ(drawn(m, draw_operator_panel),
              (std::vector<std::string>{
                  "800,10,8388863,TDT:   600000", "800,30,8388863,DT:   0",
                  "800,50,16711680,DT2:   0", "800,70,16711680,phi game:   1",
                  "800,90,16711680,TDTmax:   999999999", "800,110,16711680,TTC1:   605999",
                  "800,130,16711680,TTCn:   1000005998", "800,150,16711680,TONGTHU:   0"}))
        << mode;
    // Still the list filled by the last drawn() call. The background has to be the first command,
    // or it would cover the text drawn before it.
    const DrawCommand& rect = m.engine.draw().commands().front();
    EXPECT_EQ(rect.kind, DrawCommand::Kind::rect);
    EXPECT_EQ((std::vector<double>{rect.x, rect.y, rect.x2, rect.y2}),
              (std::vector<double>{790, 10, 1024, 200}));
    EXPECT_EQ(rect.colour, 4227072u);
  }
}

TEST(OperatorPanel, PanelValuesFollowOnlyWhileIdle) {
  Machine m;
  build_board(m);
  run_frame(m, {});
  // Taken after an idle frame, so it already matches the store. The 1000 added in phase 2 must not
  // show after the next frame, and must show in full once a frame runs in phase 0.
  const double before = m.s.panel_credits_plus_reserve;
  m.s.phase = 2;
  m.s.reserve += 1000;
  run_frame(m, {});
  EXPECT_EQ(m.s.panel_credits_plus_reserve, before);
  m.s.phase = 0;
  run_frame(m, {});
  EXPECT_EQ(m.s.panel_credits_plus_reserve, before + 1000);
}

TEST(OperatorPanel, StatisticsColumnAndRunCounters) {
  Machine m;
  build_board(m);
  // The values differ from one another so that a line showing the wrong field fails. No frame runs
  // before the hooks, so they are drawn exactly as set here, including round_timer_mod100, which
  // is given by hand to agree with 250.
  m.s.max_covered = 40;
  m.s.table_stake = 12;
  m.s.min_uncovered = 999999999;
  m.s.max_covered_square = 3;
  m.s.min_uncovered_square = 15;
  m.s.unbet_count = 20;
  m.s.stop_square = 7;
  m.s.settled_rounds = 4;
  m.s.covered_paying_squares[2] = 11;
  m.s.covered_draw = 2;
  m.s.empty_table_frames = 5;
  m.s.round_timer = 250;
  m.s.round_timer_mod100 = 50;
  const std::vector<std::string> column{
      "900,400,16711680,maxa: 40",        "900,420,16711680,tvao: 12",
      "900,440,16711680,minb: 999999999", "900,470,16711680,bas1: 3",
      "900,500,16711680,bas2: 15",        "900,525,16711680,nkhongdat: 20",
      "900,575,16711680,d2: 7",           "900,640,16711680,solanbas: 4",
      "900,655,16711680,rand7: 11"};  // the square in slot covered_draw, not covered_draw itself
  const std::vector<std::string> counters{"200,100,8388608,5", "300,100,8388608,250",
                                          "400,100,8388608,50"};
  m.s.display_mode = 0;
  EXPECT_TRUE(drawn(m, draw_statistics).empty());
  EXPECT_TRUE(drawn(m, draw_run_counters).empty());
  m.s.display_mode = 1;
  EXPECT_EQ(drawn(m, draw_statistics), column);
  EXPECT_EQ(drawn(m, draw_run_counters), counters);
  for (double mode : {2, 3, 4}) {
    m.s.display_mode = mode;
    EXPECT_EQ(drawn(m, draw_statistics), column);
    EXPECT_TRUE(drawn(m, draw_run_counters).empty()) << mode;
  }
  // A slot outside the covered list reads nothing out of it.
  m.s.covered_draw = 23;
  EXPECT_EQ(drawn(m, draw_statistics).back(), "900,655,16711680,rand7: 0");
}

// One row per prompt. The pointers to members let the same test bodies drive either prompt's count
// and value, and other_counter shows that the two counts are kept apart.
struct CounterCase {
  CounterPrompt which;
  const char* caption;
  double Store::*counter;
  double Store::*value;
  double Store::*other_counter;
};

class ClickCounter : public testing::TestWithParam<CounterCase> {};

TEST_P(ClickCounter, EleventhClickOpensThenEveryTenth) {
  const CounterCase c = GetParam();
  ScriptedPrompter p;
  Services sv;
  sv.prompter = &p;
  Machine m{.services = sv};
  build_board(m);
  m.s.display_mode = 2;
  // Ten clicks only bring the count to 10; the click that finds it there opens the prompt. The
  // answer is queued before that click because the prompt is asked within the same call.
  for (int i = 0; i < 10; ++i) click_counter_step(m, c.which);
  EXPECT_TRUE(p.captions.empty());
  EXPECT_EQ(m.s.*c.counter, 10);
  EXPECT_EQ(m.s.*c.other_counter, 0);  // the other object's counter does not move
  p.answers.push_back("0");
  click_counter_step(m, c.which);
  EXPECT_EQ(p.captions, std::vector<std::string>{c.caption});
  EXPECT_EQ(m.s.*c.value, 0);
  // The opening click counts as the first of the next run, so the count restarts at 1, not 0. Nine
  // more clicks reach 10 and the one after opens again: eleven clicks the first time, ten from
  // then on.
  EXPECT_EQ(m.s.*c.counter, 1);
  for (int i = 0; i < 9; ++i) click_counter_step(m, c.which);
  EXPECT_EQ(p.captions.size(), 1u);
  p.answers.push_back("-250");  // refused: the prompt asks again, and 250 is taken
  p.answers.push_back("250");
  click_counter_step(m, c.which);
  // One caption from the first opening and two from this one, as the refused answer makes the
  // prompt ask a second time.
  EXPECT_EQ(p.captions.size(), 3u);
  EXPECT_EQ(m.s.*c.value, 250);
  // A cleared counter (a click on the start button) needs eleven clicks again.
  m.s.*c.counter = 0;
  for (int i = 0; i < 10; ++i) click_counter_step(m, c.which);
  EXPECT_EQ(p.captions.size(), 3u);
  // A cancelled prompt changes nothing but the count.
  p.answers.push_back(std::nullopt);
  click_counter_step(m, c.which);
  EXPECT_EQ(p.captions.size(), 4u);
  EXPECT_EQ(m.s.*c.value, 250);
  EXPECT_EQ(m.s.*c.counter, 1);
  EXPECT_EQ(m.s.save_wanted, 0);  // the prompts do not mark the state
}

TEST_P(ClickCounter, NoPromptOutsideAnOperatorDisplayMode) {
  const CounterCase c = GetParam();
  ScriptedPrompter p;
  Services sv;
  sv.prompter = &p;
  Machine m{.services = sv};
  build_board(m);
  const double before = m.s.*c.value;
  // The count wraps without a prompt too: 10 after ten clicks, 1 at the eleventh, 10 again at the
  // twentieth and 1 at the twenty-first.
  for (int i = 0; i < 21; ++i) click_counter_step(m, c.which);
  EXPECT_TRUE(p.captions.empty());
  EXPECT_EQ(m.s.*c.value, before);
  EXPECT_EQ(m.s.*c.counter, 1);  // the count runs as usual
  // Once a mode is on, the count goes on from where it stands.
  m.s.display_mode = 1;
  for (int i = 0; i < 9; ++i) click_counter_step(m, c.which);
  EXPECT_TRUE(p.captions.empty());
  click_counter_step(m, c.which);
  EXPECT_EQ(p.captions.size(), 1u);
}

// Each row names the other row's counter as its other_counter; a new row needs a counter that its
// own clicks leave at 0.
INSTANTIATE_TEST_SUITE_P(Objects, ClickCounter,
                         testing::Values(CounterCase{CounterPrompt::fee, "PHI GAME",
                                                     &Store::fee_prompt_clicks, &Store::fee,
                                                     &Store::reserve_prompt_clicks},
                                         CounterCase{CounterPrompt::reserve, "Tien Du Tru",
                                                     &Store::reserve_prompt_clicks, &Store::reserve,
                                                     &Store::fee_prompt_clicks}),
                         [](const testing::TestParamInfo<CounterCase>& i) {
                           // Gives the cases readable names in place of an index. GoogleTest
                           // requires these names to be unique and free of spaces and punctuation.
                           return i.param.which == CounterPrompt::fee
                                      ? std::string("SunFee")
                                      : std::string("SweeperReserve");
                         });

}  // namespace
}  // namespace fr

namespace fr {
namespace {

// While a shipped code or password is in use, the panel says so (the game sets the warning at
// start from the settings it read).
TEST(OperatorPanel, WarnsWhileShippedSecretsAreInUse) {
  Settings s;
  EXPECT_EQ(shipped_secrets_in_use(s).size(), secret_names().size());
  s.operator_code_3_hash = *hash_secret("123456");
  s.reset_password_hash.clear();  // not set: nothing to warn about
  const std::vector<std::string_view> left = shipped_secrets_in_use(s);
  // Two fewer than at the start: one secret now has a hash of its own and one is cleared.
  EXPECT_EQ(left.size(), secret_names().size() - 2);
  EXPECT_EQ(std::count(left.begin(), left.end(), "operator_code_3"), 0);
  EXPECT_NE(shipped_secrets_warning(s).find("operator_code_1"), std::string::npos);
  for (const SecretInfo& i : secret_names())
    if (i.name != "reset_password") secret_hash(s, i.name) = *hash_secret("7");
  EXPECT_EQ(shipped_secrets_warning(s), "");

  Settings warned;
  // The panel goes by this flag and does not compare the hashes itself: the first test runs on
  // default settings, shipped codes included, and expects no warning line.
  warned.warn_shipped_secrets = true;
  Machine m{.settings = warned};
  build_board(m);
  m.s.display_mode = 2;
  const std::vector<std::string> texts = drawn(m, draw_operator_panel);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "800,175,255,CHANGE SHIPPED CODES"), 1);
  m.s.display_mode = 0;
  EXPECT_TRUE(drawn(m, draw_operator_panel).empty());
}

}  // namespace
}  // namespace fr
