// The cabinet's coin slots and door switch as the books see them: each coin a credit in with its
// source and the coin meters, a jam and its release, the door's openings and closings.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "books/books.h"
#include "books_db/books_json.h"
#include "state/machine.h"
#include "state/money_bounds.h"

namespace fr {
namespace {

Settings cabinet_settings() {
  Settings s;
  s.coin_keys = {"5", "", "7"};
  s.door_key = "9";
  s.credits_per_coin = 2;
  s.coin_pulse_min_ms = 100;  // 3 frames at 30 a second
  s.coin_jam_ms = 500;        // 15 frames
  return s;
}

struct Cabinet : testing::Test {
  Cabinet() : m(new Machine{.settings = cabinet_settings()}) {
    build_board(*m);
    books.emplace(*m);
    books->begin("start values");
  }
  // Runs frames with these keys down.
  void frames(int n, std::vector<Key> down = {}) {
    InputState in;
    for (Key k : down) in.keys.set(static_cast<std::size_t>(k));
    for (int i = 0; i < n; ++i) run_frame(*m, in);
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> k;
    for (const EventRecord& e : books->events())
      if (e.kind != "books_began" && e.kind != "start") k.push_back(e.kind);
    return k;
  }
  std::unique_ptr<Machine> m;
  std::optional<Books> books;
};

// A coin whose credit would carry the money past its exact range is real money all the same: it
// is not credited (the commit would fail), and its meter and an event with its amount keep it.
TEST_F(Cabinet, ACoinPastTheExactRangeIsBookedNotCredited) {
  double& credits = m->s.seats[0].credits;
  const double room = kMoneyBound - (money_in_play(m->s) - credits);
  book_credits(*m, 1, credits, room - 1, EventKind::top_up);  // one point short of the bound
  ASSERT_EQ(money_out_of_range(m->s), "");
  frames(1, {Key::D5});
  frames(1);
  EXPECT_EQ(credits, room - 1);
  EXPECT_EQ(money_out_of_range(m->s), "");
  EXPECT_EQ(books->meter("coins_not_credited.1"), 1);
  EXPECT_EQ(books->meter("coins_not_credited"), 1);
  EXPECT_EQ(books->meter("coins_in"), 0);
  const EventRecord& e = books->events().back();
  EXPECT_EQ(e.kind, "coin_not_credited");
  EXPECT_EQ(details_json(e.details)["amount"], 2);
  EXPECT_EQ(details_json(e.details)["seat"], 1);
  EXPECT_TRUE(books->check_identities("test")) << books->critical();
}

TEST_F(Cabinet, CoinsAreCreditsInWithTheirSourceAndMeters) {
  const double before = m->s.seats[0].credits;
  frames(1, {Key::D5});
  frames(3);
  frames(1, {Key::D5});  // 4 frames after the first: a second coin
  frames(1);
  frames(1, {Key::D5});  // 2 frames after: the same coin
  frames(1, {Key::D6});  // not a slot
  frames(1);
  EXPECT_EQ(m->s.seats[0].credits, before + 4);
  EXPECT_EQ(books->meter("coins_in.1"), 2);
  EXPECT_EQ(books->meter("coins_in"), 2);
  EXPECT_EQ(books->meter("credit_in.1"), 4);
  EXPECT_EQ(books->meter("coins_in.2"), 0);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"coin", "coin"}));
  const EventRecord& e = books->events().back();
  EXPECT_EQ(details_json(e.details)["seat"], 1);
  EXPECT_EQ(
      details_json(e.details)["new"].get<double>() - details_json(e.details)["old"].get<double>(),
      2);
  EXPECT_TRUE(books->balance().balanced());
}

TEST_F(Cabinet, AJammedSlotTakesNoCoinsUntilReleasedAndTheOthersGoOn) {
  frames(15, {Key::D7});  // 500 ms: still a pulse
  EXPECT_EQ(kinds(), (std::vector<std::string>{"coin"}));
  frames(1, {Key::D7});
  EXPECT_TRUE(m->cabinet.slots[2].jammed);
  frames(10, {Key::D7, Key::D5});
  frames(1, {Key::D7});
  EXPECT_EQ(books->meter("coins_in.3"), 1);
  EXPECT_EQ(books->meter("coins_in.1"), 1);
  frames(1);
  frames(1, {Key::D7});
  EXPECT_EQ(books->meter("coins_in.3"), 2);
  EXPECT_EQ(kinds(),
            (std::vector<std::string>{"coin", "coin_jam", "coin", "coin_jam_cleared", "coin"}));
}

TEST_F(Cabinet, TheDoorIsBookedAndCountedOncePerOpening) {
  frames(5, {Key::D9});
  frames(2);
  frames(1, {Key::D9});
  frames(1);
  EXPECT_EQ(books->meter("door_opens"), 2);
  EXPECT_EQ(kinds(),
            (std::vector<std::string>{"door_open", "door_closed", "door_open", "door_closed"}));
  EXPECT_FALSE(m->cabinet.door_open);
}

TEST(Kiosk, TheExitButtonEndsItOnlyWithAnOperatorModeOn) {
  for (const bool kiosk : {false, true})
    for (const double mode : {0.0, 1.0, 5.0}) {
      Settings s;
      s.kiosk = kiosk;
      Machine m{.settings = s};
      build_board(m);
      m.s.display_mode = mode;
      Object* exit = m.engine.find("thoatgame");
      ASSERT_NE(exit, nullptr);
      exit->on_press(m);
      const bool operator_mode = mode >= 1 && mode <= 4;
      EXPECT_EQ(m.engine.exit_requested(), !kiosk || operator_mode)
          << "kiosk " << kiosk << ", display mode " << mode;
    }
}

}  // namespace
}  // namespace fr
