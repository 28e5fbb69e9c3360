// Money with fractions (decimal prompts, the fee keys' thirds and halves) never raises the
// critical-memory error, while a real difference of 0.01 point is still caught; a fee the reserve
// cannot bear is refused; a coin past the exact range is booked, not credited; a secret of the
// settings is never printed.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "betting/buttons.h"
#include "board/board.h"
#include "board/frame.h"
#include "books/books.h"
#include "config/settings_text.h"
#include "round/round.h"
#include "state/machine.h"
#include "state/money_bounds.h"

namespace fs = std::filesystem;

namespace fr {
namespace {

std::string output_of(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = ::pclose(p);
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

// One round on the active seat: bets on Q and W, the run, the collect.
std::string round_text() {
  return "key down W\nkey down Q\nframes 12\nkey up W\nkey up Q\n"
         "key down Right\nframes 1\nkey up Right\nuntil datbaslai == 1 max 3000\n"
         "frames 600\nkey down Up\nframes 1\nkey up Up\nframes 2\n";
}

// The runner on a scenario in a fresh state directory, checking its books at the end: its exit
// status and what it said.
std::pair<int, std::string> run_checked(const std::string& name, const std::string& scenario) {
  const fs::path dir =
      fs::temp_directory_path() / ("fruitring-exact-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "s.scn") << scenario;
  int status = 0;
  const std::string said =
      output_of(std::string(FRUITRING_RUN) + " --check-books --state-dir '" +
                    (dir / "state").string() + "' '" + (dir / "s.scn").string() + "' 2>&1",
                status);
  fs::remove_all(dir);
  return {status, said};
}

TEST(ExactMoney, OrdinaryOperatorInputWithFractionsNeverStopsPlay) {
  struct Case {
    const char* name;
    std::string scenario;
    const char* dumped;  // in the last dump
  };
  std::string tenths;
  for (int i = 1; i <= 10; ++i) tenths += "set sotien1 " + std::to_string(2000 + i) + ".1\n";
  const Case cases[] = {
      {"seat_credit_77_1",
       "set hienthi 1\nanswer 77.1\n" + repeat("click stt1\n", 11) + "set hienthi 0\n" +
           round_text() + "dump sotien1\n",
       "sotien1"},
      {"reserve_123456_7",
       "set hienthi 1\nanswer 123456.7\n" + repeat("click cangquet\n", 11) + "set hienthi 0\n" +
           "click stt2\n" + round_text() + round_text() + "dump tiendutru\n",
       "tiendutru"},
      {"fee_seven_thirds_34_rounds",
       "click stt2\nset phigame 2.3333333333333335\n" + repeat(round_text(), 34) +
           "dump tiendoanhthu\n",
       "tiendoanhthu"},
      {"fee_three_halves_with_transfers",
       "click stt3\nset phigame 1.5\nset doanhthu 1000\nset hienthi 1\nanswer 615253043\n"
       "answer 0.7\nkey down F1\nframes 1\nkey up F1\nset hienthi 0\n" +
           repeat(round_text(), 6) + "dump tiendutru\n",
       "tiendutru"},
      {"ten_top_ups_of_a_tenth", "click stt1\n" + tenths + round_text() + "dump sotien1\n",
       "sotien1"},
  };
  for (const Case& c : cases) {
    const auto [status, said] = run_checked(c.name, c.scenario);
    EXPECT_EQ(status, 0) << c.name << ": " << said;
    EXPECT_EQ(said.find("Critical"), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(said.find("do not reconcile"), std::string::npos) << c.name << ": " << said;
    EXPECT_NE(said.find(c.dumped), std::string::npos) << c.name << ": " << said;
  }
}

// A machine with books and no database, driven by the rules' own calls.
struct Campaign {
  Campaign() : m(new Machine{.settings = {}, .rng = RandomStreams(7)}) {
    build_board(*m);
    books.emplace(*m);
    books->begin("campaign");
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) run_frame(*m, InputState{});
  }
  // A whole round from the stopped board's collect to the next idle board.
  void round() {
    player_start(*m);
    for (int i = 0; i < 3000 && m->s.phase != 3; ++i) frames(1);
    frames(700);
    collect_command(*m);
    frames(2);
  }
  std::unique_ptr<Machine> m;
  std::optional<Books> books;
};

long campaign_operations() {
  const char* n = std::getenv("FRUITRING_CAMPAIGN_OPS");
  return n ? std::atol(n) : 100000;
}

// Random operations with fractional fees and decimal prompts: bet steps, seat top-ups and
// reserve changes of cents, fees of thirds and halves, rounds. No identity ever fails; then a
// difference of 0.01 point that nobody booked is caught at once.
TEST(ExactMoney, ARandomCampaignReconcilesAndStillCatchesACent) {
  Campaign c;
  Machine& m = *c.m;
  std::mt19937_64 rng(2027);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  const long ops = campaign_operations();
  long rounds = 0;
  for (long op = 0; op < ops; ++op) {
    const long kind = pick(0, 999);
    if (kind < 2 && m.s.phase == 0) {
      c.round();
      ++rounds;
    } else if (kind < 900) {
      if (m.s.phase == 0) bet_step(m, static_cast<int>(pick(0, 21)));
    } else if (kind < 950) {
      const int seat = static_cast<int>(pick(1, 3));
      double& credits = m.s.seats[static_cast<std::size_t>(seat - 1)].credits;
      book_credits(m, seat, credits, credits + static_cast<double>(pick(-500, 5000)) / 100.0,
                   EventKind::top_up);
    } else if (kind < 975) {
      book_reserve(m, m.s.reserve + static_cast<double>(pick(-50000, 50000)) / 10.0,
                   EventKind::reserve);
    } else {
      const double base = static_cast<double>(pick(1, 5));
      const double factors[] = {1.0, 7.0 / 3.0, 8.0 / 2.0, 6.0 / 4.0, 9.0};
      book_setting(m, m.s.fee, base * factors[pick(0, 4)], EventKind::fee);
    }
    ASSERT_TRUE(c.books->check_identities("campaign"))
        << "after operation " << op << ": " << c.books->critical();
  }
  EXPECT_GT(rounds, 0);
  const Balance b = c.books->balance();
  EXPECT_GT(b.bound, 0) << "money with fractions was exact";
  EXPECT_LT(b.bound, 0.001) << "the rounding bound is too wide to catch a cent";
  std::printf("operations: %ld, rounds: %ld, rounding bound: %.3g points\n", ops, rounds, b.bound);
  m.s.seats[1].credits += 0.01;  // not booked
  EXPECT_FALSE(c.books->check_identities("cent"));
  EXPECT_NE(c.books->critical().find("seat 2 is off by 0.0"), std::string::npos)
      << c.books->critical();
}

// The fee can never be more than the reserve, so that one losing round leaves it at 0 or more.
TEST(ExactMoney, AFeeTheReserveCannotBearIsRefused) {
  Campaign c;
  Store& s = c.m->s;
  EXPECT_EQ(fee_refusal(s, s.reserve), "");
  EXPECT_EQ(fee_refusal(s, 1000000), "must not be above the reserve");
  s.reserve = -5;
  EXPECT_EQ(fee_refusal(s, 0), "");
  EXPECT_EQ(fee_refusal(s, 1), "must not be above the reserve");
  const auto [status, said] =
      run_checked("fee_million", "set hienthi 1\nanswer 1000000\nanswer cancel\n" +
                                     repeat("click object18\n", 11) + "set hienthi 0\n" +
                                     "click stt2\n" + round_text() + "dump phigame tiendutru\n");
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("\"phigame\": 1,"), std::string::npos) << said;
  EXPECT_EQ(said.find("\"tiendutru\": -"), std::string::npos) << said;
}

TEST(ExactMoney, TheSettingsNeverPrintTheirSecrets) {
  Settings st;
  st.floor_password = "hunter2-pw";
  st.floor_command_key = std::string(64, 'c');
  std::ostringstream out;
  print_settings(st, Settings{}, "settings.toml", out);
  const std::string said = out.str();
  EXPECT_EQ(said.find("hunter2-pw"), std::string::npos) << said;
  EXPECT_EQ(said.find(st.floor_command_key), std::string::npos) << said;
  EXPECT_NE(said.find("floor_password = \"(set, not shown)\""), std::string::npos) << said;
  EXPECT_NE(said.find("floor_command_key = \"(set, not shown)\""), std::string::npos) << said;
  EXPECT_EQ(settings_text(Settings{}, Settings{})[0].key.empty(), false);
}

}  // namespace
}  // namespace fr
