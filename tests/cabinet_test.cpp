// The cabinet's coin slots and door switch as the books see them: each coin a credit in with its
// source and the coin meters, a jam and its release, the door's openings and closings.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "books/books.h"
#include "cabinet/cabinet_inputs.h"
#include "scenario/scenario.h"
#include "state/game_keys.h"
#include "state/machine.h"
#include "storage/persistence.h"

namespace fr {
namespace {

Settings cabinet_settings() {
  Settings s;
  s.coin_keys = {"5", "", "7"};
  s.door_key = "9";
  s.credits_per_coin = {{2}};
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
  EXPECT_EQ(e.details["seat"], 1);
  EXPECT_EQ(e.details["new"].get<double>() - e.details["old"].get<double>(), 2);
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

// A coin acceptor's pulse train as timed input, frame by frame at a frame rate, as the game hands
// it over: each frame carries the edges since the last one, with their times.
struct Train {
  int on_ms, off_ms, count;
};

// Runs frames at fps until the train (from time 0, on key) has ended, plus one; returns the frames.
int play_train(Machine& m, Key key, Train t, int fps, std::int64_t offset_us = 0) {
  std::vector<KeyEdge> edges;
  for (int i = 0; i < t.count; ++i) {
    const std::int64_t at = offset_us + std::int64_t{i} * (t.on_ms + t.off_ms) * 1000;
    edges.push_back({key, true, at});
    edges.push_back({key, false, at + t.on_ms * 1000});
  }
  std::size_t next = 0;
  int frame = 0;
  for (; next < edges.size(); ++frame) {
    InputState in;
    in.time_us = offset_us + std::int64_t{frame + 1} * 1000000 / fps;
    while (next < edges.size() && edges[next].at_us < in.time_us) in.edges.push_back(edges[next++]);
    run_frame(m, in);
  }
  return frame;
}

TEST(CabinetTiming, EveryPulseOfATrainIsACoinAtAnyFrameRate) {
  // The acceptors' trains: 20 to 30 ms down, 30 to 45 ms up, several in one frame at 15 a second.
  for (const Train t : {Train{20, 30, 20}, Train{25, 45, 20}, Train{30, 40, 20}})
    for (const int fps : {15, 30, 60, 240}) {
      Settings s;
      s.coin_keys = {"KP1"};
      s.frame_rate = fps;
      Machine m{.settings = s};
      build_board(m);
      Books books(m);
      books.begin("start values");
      play_train(m, Key::KP1, t, fps);
      EXPECT_EQ(books.meter("coins_in.1"), 20)
          << t.on_ms << "/" << t.off_ms << " ms at " << fps << " frames a second";
    }
}

TEST(CabinetTiming, BouncesARepeatAndAHoldCountOnceAndTheHoldJams) {
  Settings s;
  s.coin_keys = {"5"};
  s.coin_jam_ms = 2000;
  Machine m{.settings = s};
  build_board(m);
  Books books(m);
  books.begin("start values");
  auto kinds = [&] {
    std::vector<std::string> k;
    for (const EventRecord& e : books.events())
      if (e.kind.starts_with("coin")) k.push_back(e.kind);
    return k;
  };
  // A contact that bounces every 10 ms, and a down edge given twice (a key repeat): one coin each.
  play_train(m, Key::D5, {5, 5, 6}, 30);
  InputState in;
  in.time_us = 1000000;
  in.edges = {{Key::D5, true, 900000}, {Key::D5, true, 950000}};
  run_frame(m, in);
  in.edges = {{Key::D5, false, 1000000}};
  in.time_us = 1030000;
  run_frame(m, in);
  EXPECT_EQ(books.meter("coins_in.1"), 2);
  // Held 3 s: one coin and a jam, released once; the next pulse is a coin again.
  play_train(m, Key::D5, {3000, 100, 1}, 30, 2000000);
  play_train(m, Key::D5, {20, 30, 1}, 30, 5500000);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"coin", "coin", "coin", "coin_jam",
                                               "coin_jam_cleared", "coin"}));
}

TEST(CabinetTiming, BehindAPromptCoinsAndTheDoorAreBookedAndCommitted) {
  struct Counting final : Saver {
    void save_step() override {}
    void flush() override {}
    void commit_now() override { ++commits; }
    int commits = 0;
  } saver;
  Settings s;
  s.coin_keys = {"5"};
  s.door_key = "Home";
  Machine m{.settings = s};
  build_board(m);
  m.saver = &saver;
  Books books(m);
  books.begin("start values");
  const double credits = m.s.seats[0].credits;
  InputState in;
  in.time_us = 100000;
  in.edges = {{Key::D5, true, 10000},
              {Key::D5, false, 30000},
              {Key::D5, true, 60000},
              {Key::Home, true, 70000},
              {Key::D5, false, 80000}};
  read_cabinet_inputs_behind(m, in);
  EXPECT_EQ(m.s.seats[0].credits, credits + 2);
  EXPECT_EQ(books.meter("door_opens"), 1);
  EXPECT_TRUE(m.cabinet.door_open);
  EXPECT_EQ(saver.commits, 1);
  EXPECT_TRUE(is_cabinet_key(s, Key::Home));
  EXPECT_FALSE(is_cabinet_key(s, Key::D6));
}

// The runner's pulse command: the train in the frames it spans, and the trains it refuses.
TEST(CabinetTiming, TheRunnersPulseTrainsAreCoinsAndBadTrainsAreRefusedByLine) {
  struct Case {
    const char* scenario;
    int status;
    const char* says;  // in the error message; "" for none
  } cases[] = {
      {"pulse 5 20 30 x20\ndump meter.coins_in.1\n", 0, ""},
      {"key down 5\npulse 5 20 30 x3\n", 2, "line 2: the key '5' is down"},
      {"pulse 5 0 30 x3\n", 2, "line 1: a pulse lasts 1 ms or more"},
      {"pulse 5 20 30 20\n", 2, "line 1: the count of pulses is written xN"},
      {"pulse 5 20 30 x0\n", 2, "line 1: a pulse lasts 1 ms or more, and there is one or more"},
      {"pulse 5 500 500 x601\n", 2, "line 1: a pulse train lasts at most 600000 ms"},
      {"pulse 5 20\n", 2, "line 1: pulse KEY ON_MS OFF_MS [xN]"},
      {"pulse Shift 20 30\n", 2, "line 1: unknown key 'Shift'"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    ScenarioPlayer player(out);
    Services services;
    services.prompter = &player;
    services.events = &player;
    Settings settings;
    settings.coin_keys = {"5"};
    settings.frame_rate = 15;
    Machine m{.settings = settings, .services = services};
    player.attach(m);
    build_board(m);
    Books books(m);
    books.begin("start values");
    player.extra_value = [&](std::string_view name) -> std::optional<double> {
      return books.meter(std::string(name.substr(6)));
    };
    std::istringstream in(c.scenario);
    EXPECT_EQ(player.run(in, err), c.status) << c.scenario << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << c.scenario << err.str();
    if (c.status == 0) {
      EXPECT_EQ(out.str(), "{\"frame\": 15, \"meter.coins_in.1\": 20}\n");
    }
  }
}

TEST(CabinetKeys, TheEncodersKeysAreExactlyThoseTheGameDoesNotRead) {
  // Every key the settings' message names is free, and every free key is named.
  const std::string named(kEncoderKeyNames);
  for (int i = 0; i < kKeyCount; ++i) {
    const Key k = static_cast<Key>(i);
    const std::string name(key_name(k));
    const bool in_range =
        (name.size() == 1 && name[0] >= '0' && name[0] <= '9') ||
        (name.size() == 3 && name.starts_with("KP") && name[2] >= '0' && name[2] <= '9');
    const bool listed = in_range || named.find("\"" + name + "\"") != std::string::npos;
    EXPECT_EQ(listed, !game_key_use(k).has_value()) << name;
  }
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
