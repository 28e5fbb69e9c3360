// The service menu on the real frame: how it opens and closes, that play is held and its keys do
// not reach the board, the pay-out and its receipt, the settings written and booked, the end of a
// shift and the day's roll, the test coins, and attract mode.

#include "operator/service_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/frame.h"
#include "books/books.h"
#include "books_db/audit_db.h"
#include "books_db/books_json.h"
#include "config/secrets.h"
#include "config/settings_file.h"
#include "config/settings_text.h"
#include "scripted_prompter.h"
#include "state/machine.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

// Drives the service menu as the cabinet does, by running whole frames of key, mouse and door
// input on a built board, then checks the screen name, credits, meters and booked events. The Menu
// fixture joins one machine to a scripted prompter, to this recording settings writer and to its
// books; NoDoor is the same fixture without a door switch. Its helpers turn steps such as opening
// the menu or walking to a page into frames. Other tests call the day arithmetic directly, or run
// the built runner and audit programs on a temporary directory and read back what they left there.
struct Writes final : SettingsWriter {
  std::vector<std::pair<std::string, std::string>> done;
  std::string fail;
  std::string write(std::string_view key, std::string_view value) override {
    // An empty result means the write succeeded. The failure is returned before anything is
    // recorded, so done holds just the writes that took effect.
    if (!fail.empty()) return fail;
    done.emplace_back(key, value);
    return {};
  }
};

// The view's lines and message as the program writes them (in English).
std::vector<std::string> shown_lines(const Machine& m) {
  std::vector<std::string> out;
  for (const Said& l : service_view(m).lines) out.push_back(l.english());
  return out;
}
std::string shown_message(const Machine& m) { return service_view(m).message.english(); }

// The key names here match the Key values the tests hold down: "5", "6" and "7" are Key::D5 to
// Key::D7 for seats 1 to 3, and the door and service button are Key::Home and Key::End.
Settings menu_settings() {
  Settings s;
  s.coin_keys = {"5", "6", "7"};
  s.door_key = "Home";
  s.service_key = "End";
  return s;
}

// The machine keeps pointers to the prompter and the writer, so both are members declared before
// it and outlive it; the books are built on the machine and declared after it, so they go first.
// The board is built before the books begin, so they start with the seats' 2000 credits in place.
struct Menu : testing::Test {
  explicit Menu(Settings st = menu_settings()) {
    Services sv;
    sv.prompter = &prompter;
    sv.settings_writer = &writes;
    m.reset(new Machine{.settings = st, .services = sv});
    build_board(*m);
    books.emplace(*m);
    books->begin("start values");
  }
  // One frame with these keys down (and the door held open when it is).
  void frame(std::vector<Key> down = {}) {
    // Input is built from nothing for each frame, so a key left out of down is a key released. The
    // door is added from the flag, which lets a test shut it by clearing door and running one more
    // frame.
    InputState in;
    if (door) in.keys.set(static_cast<std::size_t>(Key::Home));
    for (Key k : down) in.keys.set(static_cast<std::size_t>(k));
    run_frame(*m, in);
  }
  // The second frame releases the key. Without it a following press of the same key would look
  // like one long hold and not like a new press.
  void press(Key k) {
    frame({k});
    frame();
  }
  // The door gets a frame of its own before the service key, which opens the menu just while the
  // door is open. A failed ASSERT here returns from this helper and not from the test that called
  // it.
  void open_menu() {
    door = true;
    frame();
    press(Key::End);
    ASSERT_EQ(service_screen_name(*m), "service");
  }
  // From the main page to one of its pages by its line.
  void open_page(std::string_view line) {
    // Lines are matched by their whole English text, and the index of the match is the cursor
    // position to reach. The walk goes down only, so the cursor must stand at or above the wanted
    // line when this is called.
    const std::vector<std::string> lines = shown_lines(*m);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) {
        while (m->service.cursor < static_cast<int>(i)) press(Key::Down);
        press(Key::Enter);
        return;
      }
    // FAIL returns from the function it stands in, which is why this helper has to return void.
    FAIL() << "no line " << line;
  }
  // The Settings page lists its lines in the order of settings_text, so a row's index here is also
  // its cursor position there. An unknown key gives -1.
  int line_of_setting(std::string_view key) const {
    const auto all = settings_text(m->settings, default_settings());
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].key == key) return static_cast<int>(i);
    return -1;
  }
  // Gives the booked events of one kind, oldest first as the books list them. The result is a
  // snapshot: events booked later are not in it, so a test calls this again after further steps.
  std::vector<const EventRecord*> events(std::string_view kind) const {
    std::vector<const EventRecord*> out;
    for (const EventRecord& e : books->events())
      if (e.kind == kind) out.push_back(&e);
    return out;
  }
  // Seats are numbered from 1 on screen and in the tests but stored from 0, so seat(2) is
  // seats[1].
  Seat& seat(int n) { return m->s.seats[static_cast<std::size_t>(n - 1)]; }

  ScriptedPrompter prompter;
  Writes writes;
  std::unique_ptr<Machine> m;
  std::optional<Books> books;
  bool door = false;
};

// Traces two full rounds: opened by the helper and closed by the button, then opened by the button
// and closed by the door. The first press, with the door shut, books nothing, so the counts are 2
// and 2.
TEST_F(Menu, TheServiceButtonOpensItOnlyWithTheDoorOpenAndTheDoorShutClosesIt) {
  press(Key::End);
  EXPECT_EQ(service_screen_name(*m), "board") << "the door is shut";
  open_menu();
  press(Key::End);
  EXPECT_EQ(service_screen_name(*m), "board");
  press(Key::End);
  EXPECT_EQ(service_screen_name(*m), "service");
  door = false;
  frame();
  EXPECT_EQ(service_screen_name(*m), "board");
  EXPECT_EQ(events("service_opened").size(), 2u);
  EXPECT_EQ(events("service_closed").size(), 2u);
}

TEST_F(Menu, PlayIsHeldAndTheMenusKeysNeverReachTheBoard) {
  open_menu();
  for (int i = 0; i < 9; ++i) frame({Key::Q});  // a bet key
  frame();
  EXPECT_EQ(seat(1).credits, 2000);
  EXPECT_EQ(m->s.seats[0].stakes[0], 0);
  // Escape on the main page closes the menu; Q still held then bets only once pressed anew.
  frame({Key::Escape, Key::Q});
  EXPECT_EQ(service_screen_name(*m), "board");
  door = false;
  // Q has been down since the frame that closed the menu, with no frame between to release it, so
  // these nine frames are still the old press and must not bet.
  for (int i = 0; i < 9; ++i) frame({Key::Q});
  EXPECT_EQ(seat(1).credits, 2000) << "a key held through the close reached the board";
  // The release that makes the next Q a new press.
  frame();
  for (int i = 0; i < 9; ++i) frame({Key::Q});
  EXPECT_LT(seat(1).credits, 2000);
}

TEST_F(Menu, AClickOnALineChoosesAndSelectsIt) {
  open_menu();
  const std::vector<std::string> lines = shown_lines(*m);
  const auto meters = std::find(lines.begin(), lines.end(), "Meters") - lines.begin();
  // The box comes from the same function as the layout, and the click goes to its middle, so the
  // test does not depend on where the lines are drawn.
  const ServiceBox b = service_line_box(static_cast<int>(meters));
  InputState in;
  // The input is made by hand because frame() has no mouse. The door key must be set here too, or
  // this frame would shut the door and close the menu.
  in.keys.set(static_cast<std::size_t>(Key::Home));
  in.mouse_x = b.x + b.w / 2;
  in.mouse_y = b.y + b.h / 2;
  in.buttons[static_cast<std::size_t>(MouseButton::left)] = true;
  run_frame(*m, in);
  EXPECT_EQ(service_screen_name(*m), "service/meters");
  // The same input again, with the button still down. The page has changed under the pointer, so
  // treating the hold as a second click could select whatever line now lies there.
  run_frame(*m, in);  // held: one press, one select
  EXPECT_EQ(service_screen_name(*m), "service/meters");
  EXPECT_EQ(m->service.confirm_line, -1) << "the held button selected End shift";
}

TEST_F(Menu, TheInputTestShowsEachInputAsItsLastEdgeLeftIt) {
  open_menu();
  open_page("Input test");
  // The key set holds the door alone: coin key 7 is already up again when the frame is taken at 5
  // s, so the pulse can be seen only through its two edges.
  InputState in;
  in.keys.set(static_cast<std::size_t>(Key::Home));
  in.time_us = 5000000;
  // A pulse shorter than a frame: its edges at their own times.
  in.edges = {{Key::D7, true, 4990000}, {Key::D7, false, 4995000}};
  run_frame(*m, in);
  const std::vector<std::string> lines = shown_lines(*m);
  EXPECT_EQ(lines[2], "Coin slot 3 (7)\tup\t4.995 s");
  EXPECT_TRUE(lines[3].starts_with("Door switch (Home)\tdown\t")) << lines[3];
  // open_menu ran three frames, the door, End down and End up. The release comes two frames after
  // the start, and at 30 frames a second 2/30 s is shown as 0.067 s.
  EXPECT_EQ(lines[4], "Service button (End)\tup\t0.067 s");
  EXPECT_EQ(books->meters().test_coins, 1);
}

TEST_F(Menu, APayoutOfAnAmountIsBookedAsCreditOutWithItsReceipt) {
  open_menu();
  open_page("Pay-out");
  EXPECT_EQ(service_screen_name(*m), "service/payout");
  press(Key::Down);
  press(Key::Enter);  // seat 2
  press(Key::Down);
  // Refused: nothing, a fraction, more than the seat has; then 150.
  prompter.answers = {"0", "2.5", "99999", "150"};
  // One press uses up all four answers: the menu asks again after each amount it refuses, and 150
  // ends the asking. The seat then has 2000 - 150 = 1850.
  press(Key::Enter);
  EXPECT_EQ(service_screen_name(*m), "service/receipt");
  EXPECT_EQ(seat(2).credits, 1850);
  EXPECT_EQ(books->meters().seats[1].credit_out, 150);
  EXPECT_EQ(books->meters().payouts, 1);
  const auto paid = events("payout");
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_EQ(details_json(paid[0]->details)["seat"], 2);
  EXPECT_EQ(details_json(paid[0]->details)["amount"], 150);
  EXPECT_EQ(details_json(paid[0]->details)["receipt"], 1);
  const std::vector<std::string> receipt = shown_lines(*m);
  EXPECT_EQ(receipt[0], "Date\t2026-01-01 00:00:00");
  EXPECT_EQ(receipt[2], "Seat\t2");
  EXPECT_EQ(receipt[3], "Amount\t150");
  EXPECT_EQ(receipt[4], "Receipt number\t1");
  // The receipt stays until confirmed: neither Escape nor the service button leaves it.
  press(Key::Escape);
  press(Key::End);
  EXPECT_EQ(service_screen_name(*m), "service/receipt");
  // Enter confirms the receipt and leads back to the pay-out page, not to the main page.
  press(Key::Enter);
  EXPECT_EQ(service_screen_name(*m), "service/payout");
  EXPECT_TRUE(books->balance().balanced()) << books->balance().failures();
}

TEST_F(Menu, PayAllTakesTheWholeCreditsAndASeatWithNoneHasNothingToPay) {
  // The credits are changed behind the books' back, so the change from 2000 to 0 is told to them
  // as an adjustment; without it the balance check at the end would miss 2000 credits.
  seat(3).credits = 0;
  books->adjusted("sotien3", 2000, 0);
  open_menu();
  open_page("Pay-out");
  press(Key::Down);
  press(Key::Enter);
  // After a seat is chosen the cursor stands on the line that pays everything, so a second Enter
  // pays the whole 2000 without a prompt.
  press(Key::Enter);  // seat 2: pay all
  EXPECT_EQ(seat(2).credits, 0);
  EXPECT_EQ(books->meters().seats[1].credit_out, 2000);
  press(Key::Enter);  // confirmed
  // Back on the pay-out page the cursor is at seat 1 again, so two steps down reach seat 3.
  press(Key::Down);
  press(Key::Down);
  press(Key::Enter);  // seat 3, which has nothing
  press(Key::Enter);
  EXPECT_EQ(service_screen_name(*m), "service/payout");
  // Still the one pay-out of seat 2: choosing to pay a seat with 0 credits books nothing and makes
  // no receipt.
  EXPECT_EQ(books->meters().payouts, 1);
  EXPECT_TRUE(books->balance().balanced()) << books->balance().failures();
}

// A pay-out has to be booked to be made. With a storage problem set, the same two presses that
// would pay seat 1 in full leave its 2000 credits alone, and the message carries the reason given
// to the books.
TEST_F(Menu, NoPayoutWhileTheBooksCannotBeKept) {
  books->set_storage_problem("No space left on device");
  open_menu();
  open_page("Pay-out");
  press(Key::Enter);
  press(Key::Enter);
  EXPECT_EQ(seat(1).credits, 2000);
  EXPECT_NE(shown_message(*m).find("No space left on device"), std::string::npos);
}

TEST_F(Menu, ASettingChangedIsWrittenBookedAndTakenOnAtOnceOrAtTheNextStart) {
  open_menu();
  open_page("Settings");
  const int attract = line_of_setting("attract_after_s");
  while (m->service.cursor < attract) press(Key::Down);
  // One answer is enough here: after a refused value the page shows its message and the script is
  // empty, which would cancel a further prompt.
  prompter.answers = {"0"};  // out of its range: nothing written
  press(Key::Enter);
  EXPECT_TRUE(writes.done.empty());
  EXPECT_NE(shown_message(*m).find("must be a whole number"), std::string::npos);
  prompter.answers = {"30"};
  press(Key::Enter);
  ASSERT_EQ(writes.done.size(), 1u);
  EXPECT_EQ(writes.done[0], (std::pair<std::string, std::string>{"attract_after_s", "30"}));
  EXPECT_EQ(m->settings.attract_after_s, 30);
  auto changed = events("setting_changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(details_json(changed[0]->details)["name"], "attract_after_s");
  EXPECT_EQ(details_json(changed[0]->details)["old"], "60");
  EXPECT_EQ(details_json(changed[0]->details)["new"], "30");
  // The renderer is chosen at the start: written, taken on at the next start.
  while (m->service.cursor > line_of_setting("renderer")) press(Key::Up);
  // No answer is scripted, since a setting with a fixed set of values is not typed: Enter steps it
  // to the next one, here from auto to gpu. It is written with its quotes, as the settings file
  // needs.
  press(Key::Enter);
  ASSERT_EQ(writes.done.size(), 2u);
  EXPECT_EQ(writes.done[1].second, "\"gpu\"");
  // The running machine keeps auto. The file and the event log already have the new value, and the
  // event says that a restart is needed.
  EXPECT_EQ(m->settings.renderer, "auto");
  EXPECT_NE(shown_message(*m).find("next start"), std::string::npos);
  changed = events("setting_changed");
  EXPECT_EQ(details_json(changed.back()->details)["restart"], true);
  // A write that fails changes nothing and says why.
  writes.fail = "settings.toml: Read-only file system";
  press(Key::Enter);
  // The writer refused, so no third event is booked. The log must tell what the settings file
  // holds, not what was tried.
  EXPECT_EQ(events("setting_changed").size(), 2u);
  EXPECT_EQ(shown_message(*m), writes.fail);
}

// Words are turned into the file's own syntax, and a lone dash stands for a seat without a slot,
// so "5 - 7" becomes three items with an empty one in the middle. Typed text that is itself syntax
// is refused: pasted as it is, "1]#" would close the list early and turn what follows into a
// comment.
TEST_F(Menu, ListsAreTypedAsWords) {
  open_menu();
  open_page("Settings");
  struct Case {
    const char* key;
    const char* typed;
    const char* written;  // nullptr: refused
  };
  const Case cases[] = {
      {"credits_per_coin", "1 2 5", "[1, 2, 5]"},
      {"credits_per_coin", "3", "3"},
      {"credits_per_coin", "1 0", nullptr},
      {"credits_per_coin", "1]#", nullptr},
      {"credits_per_coin", "{a=1}", nullptr},
      {"coin_keys", "5 - 7", "[\"5\", \"\", \"7\"]"},
      {"coin_keys", "5, F8", nullptr},
      {"access_sequence", "right left right left right left right left",
       "[\"right\", \"left\", \"right\", \"left\", \"right\", \"left\", \"right\", \"left\"]"},
      {"access_sequence", "left left right middle left right middle left", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.typed);
    // The cases jump between settings above and below one another, so the cursor may have to go
    // either way; at most one of the two loops moves it.
    const int line = line_of_setting(c.key);
    while (m->service.cursor < line) press(Key::Down);
    while (m->service.cursor > line) press(Key::Up);
    writes.done.clear();
    prompter.answers = {c.typed};
    press(Key::Enter);
    if (c.written) {
      ASSERT_EQ(writes.done.size(), 1u) << shown_message(*m);
      EXPECT_EQ(writes.done[0].second, c.written);
    } else {
      // The text after << is evaluated only when the check fails, and then there is a first
      // element to print.
      EXPECT_TRUE(writes.done.empty()) << writes.done[0].second;
    }
  }
  // The cases share one machine, so accepted values stay. The last accepted coin value is the
  // single 3, which holds for seat 3 as for the others, and the refused ones after it changed
  // nothing.
  EXPECT_EQ(m->settings.credits_per_coin.for_seat(3), 3);
  EXPECT_EQ(m->settings.access_sequence[0], MouseButton::right);
  // The cabinet's keys are taken at the start: the new ones wait for it.
  EXPECT_EQ(m->settings.coin_keys, (TextList{"5", "6", "7"}));
}

TEST_F(Menu, ASecretIsSetOnlyWhenTypedTwiceTheSame) {
  open_menu();
  open_page("Settings");
  ASSERT_EQ(line_of_setting("statistics_code"), 0);
  prompter.answers = {"1234", "1235"};
  press(Key::Enter);
  EXPECT_TRUE(writes.done.empty());
  // The two entries differ, so the shipped code still works and nothing was written.
  EXPECT_TRUE(code_matches(m->settings.statistics_code_hash, 51603917));
  prompter.answers = {"1234", "1234"};
  press(Key::Enter);
  ASSERT_EQ(writes.done.size(), 1u);
  EXPECT_TRUE(code_matches(m->settings.statistics_code_hash, 1234));
  EXPECT_EQ(writes.done[0].second.find("1234"), std::string::npos) << "a secret in the clear";
  const auto changed = events("setting_changed");
  ASSERT_EQ(changed.size(), 1u);
  // The event records that the secret was set, and neither the value nor a part of it.
  EXPECT_EQ(details_json(changed[0]->details)["new"], "set");
  EXPECT_EQ(details_json(changed[0]->details).dump().find("1234"), std::string::npos);
}

TEST_F(Menu, EndShiftAsksTwiceThenClearsTheShiftMetersAndBooksItsTotals) {
  // The door is opened by hand, not by open_menu, so that the coin falls while the board is still
  // on screen. It is already open when End is pressed below.
  door = true;
  // Key 6 is the second coin key, so the coin goes to seats[1] and adds one credit, the default
  // value of a coin.
  frame({Key::D6});  // a coin for seat 2
  frame();
  press(Key::End);
  open_page("Meters");
  EXPECT_EQ(books->meters(Period::shift).credit_in, 1);
  press(Key::Enter);
  EXPECT_EQ(books->meters(Period::shift).credit_in, 1) << "one select only asks";
  press(Key::Enter);
  EXPECT_EQ(books->meters(Period::shift).credit_in, 0);
  // Ending a shift clears the shift's period alone; the day and the lifetime meters keep the coin.
  EXPECT_EQ(books->meters(Period::day).credit_in, 1);
  EXPECT_EQ(books->meters().credit_in, 1);
  const auto ended = events("shift_ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(details_json(ended[0]->details)["totals"]["credit_in"], 1);
  EXPECT_EQ(details_json(ended[0]->details)["totals"]["seats"][1]["coins_in"], 1);
}

TEST_F(Menu, ACoinIsATestCoinOnlyInTheInputTest) {
  open_menu();
  frame({Key::D5});
  frame();
  // The coin is worth one credit as in play: 2000 + 1. The same key on the input test page leaves
  // 2001 and is counted as a test coin.
  EXPECT_EQ(seat(1).credits, 2001) << "the menu is open, but not its input test";
  open_page("Input test");
  frame({Key::D5});
  frame();
  EXPECT_EQ(seat(1).credits, 2001);
  EXPECT_EQ(books->meters().test_coins, 1);
  EXPECT_EQ(events("test_coin").size(), 1u);
  EXPECT_NE(shown_lines(*m)[0].find("up"), std::string::npos);
}

struct NoDoor : Menu {
  // Static, because it runs to make the argument of the base constructor, when no part of this
  // object exists yet.
  static Settings no_door() {
    Settings s = menu_settings();
    s.door_key = "";
    return s;
  }
  NoDoor() : Menu(no_door()) {}
  // The answer is set before the frame that holds F6, since the prompt is asked and answered
  // within that frame. The empty frame after it releases the key.
  void f6_code() {
    prompter.answers = {"51603917"};
    frame({Key::F6});
    frame();
  }
};

// Without a door switch the code does two jobs: typed on the plain board it shows the panel, and
// typed again it opens the menu.
TEST_F(NoDoor, TheStatisticsCodeTypedAgainOpensItAndF6ClosesIt) {
  f6_code();
  EXPECT_EQ(m->s.display_mode, 1);
  EXPECT_EQ(service_screen_name(*m), "board");
  f6_code();
  EXPECT_EQ(service_screen_name(*m), "service");
  press(Key::End);
  EXPECT_EQ(service_screen_name(*m), "service") << "the service button needs the door";
  // The prompter records a caption even when its script is empty, so a cancelled prompt would
  // raise this count too. The first of the five frames closes the menu, and the other four must
  // not ask.
  const std::size_t asked = prompter.captions.size();
  for (int i = 0; i < 5; ++i) frame({Key::F6});  // F6 held after it closed the menu
  frame();
  EXPECT_EQ(service_screen_name(*m), "board");
  EXPECT_EQ(prompter.captions.size(), asked) << "the F6 that closed the menu asked for a code";
}

// The same two entries that open the menu without a door switch stop at the panel here, because a
// cabinet with a door switch opens the menu through the door.
TEST_F(Menu, WithADoorSwitchTheStatisticsCodeOnlyShowsThePanel) {
  for (int i = 0; i < 2; ++i) {
    prompter.answers = {"51603917"};
    frame({Key::F6});
    frame();
  }
  EXPECT_EQ(m->s.display_mode, 1);
  EXPECT_EQ(service_screen_name(*m), "board");
}

TEST(Days, TheOperatorsDayBeginsAtItsHourInLocalTime) {
  constexpr std::int64_t kDay = 86400000, kHour = 3600000;
  struct Case {
    std::int64_t ms;
    int offset_s, starts_at;
    std::int64_t day;
  };
  // The day is the local time less the starting hour, divided by a day and rounded down. 05:00
  // with a start at six is -1 hour, which gives -1 and not 0; 23:00 UTC at UTC+7 with the same
  // start is 23 + 7 - 6 = 24 hours, which gives day 1.
  const Case cases[] = {
      {0, 0, 0, 0},
      {kDay - 1, 0, 0, 0},
      {kDay, 0, 0, 1},
      {5 * kHour, 0, 6, -1},  // before six in the morning: still yesterday
      {6 * kHour, 0, 6, 0},
      {kDay - kHour, 7 * 3600, 6, 1},  // 23:00 UTC is 06:00 the next day at UTC+7
      {kDay - 2 * kHour, 7 * 3600, 6, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(day_number(c.ms, c.offset_s, c.starts_at), c.day) << c.ms << " " << c.offset_s;
}

TEST_F(Menu, ANewDayIsBookedWithTheLastDaysTotals) {
  // The first roll only tells the books which day it is: the single day_ended event at the end has
  // the three coins added after it. Rolling to the same day again changes nothing.
  books->roll_day(10);
  books->add(&Meters::coins_in, 3);
  books->roll_day(10);
  EXPECT_EQ(books->meters(Period::day).coins_in, 3);
  books->roll_day(11);
  EXPECT_EQ(books->meters(Period::day).coins_in, 0);
  const auto ended = events("day_ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(details_json(ended[0]->details)["totals"]["coins_in"], 3);
}

TEST_F(Menu, InsertCoinAfterTheIdleTimeWithNoCreditsAndGoneAtACoinOrAKey) {
  m->settings.attract_after_s = 2;
  for (int s = 1; s <= 3; ++s) seat(s).credits = 0;
  // Two seconds at 30 frames a second are 60 frames, so after 59 it is still too early. Two more
  // frames follow, which puts the check just past the limit.
  for (int i = 0; i < 59; ++i) frame();
  EXPECT_FALSE(m->inviting);
  frame();
  frame();
  EXPECT_TRUE(m->inviting);
  frame({Key::Q});
  EXPECT_FALSE(m->inviting);
  // 70 frames are more than the 60 needed, so the wait begins anew at the key press.
  for (int i = 0; i < 70; ++i) frame();
  EXPECT_TRUE(m->inviting);
  frame({Key::D7});
  EXPECT_FALSE(m->inviting);
  EXPECT_EQ(seat(3).credits, 1);
  for (int i = 0; i < 70; ++i) frame();
  EXPECT_FALSE(m->inviting) << "a seat has credits";
}

TEST(InsertCoin, NeverWithoutCoinSlots) {
  Machine m{};
  build_board(m);
  for (Seat& s : m.s.seats) s.credits = 0;
  // 4000 frames are about 133 s, well past the default wait of 60 s. The credits are 0 as well, so
  // the missing coin keys are what keeps the invitation away.
  for (int i = 0; i < 4000; ++i) run_frame(m, InputState{});
  EXPECT_FALSE(m.inviting);
}

// The runner end to end: the settings file and the books' database are the real ones.
TEST(ServiceMenuRun, ASettingChangedInTheMenuIsInTheSettingsFileAndTheEventLog) {
  // mkdtemp writes the final name over the X characters, so this has to be an array that can be
  // changed.
  char tmpl[] = "/tmp/fruitring-service-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const fs::path settings = dir / "settings.toml";
  std::ofstream(settings) << "# the cabinet\ndoor_key = \"Home\"\nservice_key = \"End\"\n"
                             "day_starts_at = 6\n";
  Settings st = default_settings();
  // The row is looked up rather than written as a number, so a setting added to the table does not
  // break the script below.
  const auto all = settings_text(st, default_settings());
  int line = -1;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].key == "day_starts_at") line = static_cast<int>(i);
  ASSERT_GE(line, 0);
  std::ostringstream scn;
  auto press = [&](const char* k) {
    scn << "key down " << k << "\nframes 1\nkey up " << k << "\nframes 1\n";
  };
  scn << "key down Home\nframes 1\n";
  press("End");
  // Settings is the fifth line of the main page, four steps below the first.
  for (int i = 0; i < 4; ++i) press("Down");
  press("Enter");  // the settings
  for (int i = 0; i < line; ++i) press("Down");
  // The answer has to stand in the script before the Enter that opens the prompt.
  scn << "answer 4\n";
  press("Enter");
  scn << "dump screen\n";
  std::ofstream(dir / "menu.scn") << scn.str();
  const std::string cmd = std::string(FRUITRING_RUN) + " --check-books --state-dir '" +
                          (dir / "state").string() + "' --settings '" + settings.string() + "' '" +
                          (dir / "menu.scn").string() + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  // The output is read to its end before pclose, or the program could block on a full pipe while
  // this test waits for it.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(WEXITSTATUS(pclose(p)), 0);
  EXPECT_NE(out.find("\"screen\": \"service/settings\""), std::string::npos) << out;
  std::ifstream in(settings);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the value has changed, from 6 to 4: the operator's comment, the other settings and their
  // order are kept.
  EXPECT_EQ(text, "# the cabinet\ndoor_key = \"Home\"\nservice_key = \"End\"\nday_starts_at = 4\n");
  const SettingsResult again = load_settings(settings, true);
  ASSERT_TRUE(again.settings) << again.error;
  EXPECT_EQ(again.settings->day_starts_at, 4);
  std::string why;
  std::optional<AuditReader> db = AuditReader::open(audit_db_path(dir / "state"), why);
  ASSERT_TRUE(db) << why;
  int found = 0;
  for (const EventRecord& e : db->events(0))
    if (e.kind == "setting_changed" && details_json(e.details)["name"] == "day_starts_at" &&
        details_json(e.details)["old"] == "6" && details_json(e.details)["new"] == "4")
      ++found;
  EXPECT_EQ(found, 1);
  fs::remove_all(dir);
}

// Returns what the command prints and, when status is given, its exit code. If the pipe cannot be
// opened the text is empty and status is left as it was.
std::string run_command(const std::string& cmd, int* status = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = WEXITSTATUS(pclose(p));
  if (status) *status = st;
  return out;
}

// The shift's start is kept with the books: after a restart its meters go on from it, and
// fruitring-audit prints each period.
TEST(ServiceMenuRun, ShiftAndDayMetersSurviveARestartAndTheAuditPrintsThem) {
  char tmpl[] = "/tmp/fruitring-shift-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "settings.toml")
      << "coin_keys = [\"5\"]\ndoor_key = \"Home\"\nservice_key = \"End\"\n";
  auto press = [](const char* k) {
    return std::string("key down ") + k + "\nframes 1\nkey up " + k + "\nframes 1\n";
  };
  // The coin falls before the shift is ended and belongs to the old shift; the second run adds one
  // coin to the new shift.
  std::string first = press("5") + "key down Home\nframes 1\n" + press("End");
  for (int i = 0; i < 5; ++i) first += press("Down");
  first += press("Enter") + press("Enter") + press("Enter");  // the meters; End shift, twice
  std::ofstream(dir / "first.scn") << first;
  std::ofstream(dir / "second.scn") << press("5");
  const std::string run = std::string(FRUITRING_RUN) + " --check-books --state-dir '" +
                          (dir / "state").string() + "' --settings '" +
                          (dir / "settings.toml").string() + "' ";
  int status = -1;
  run_command(run + "'" + (dir / "first.scn").string() + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  run_command(run + "'" + (dir / "second.scn").string() + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  auto credit_in = [&](const char* period) {
    const std::string out = run_command(std::string(FRUITRING_AUDIT) + " --state-dir '" +
                                        (dir / "state").string() + "' meters --period " + period);
    // With exceptions off, text that is not JSON gives a value that is no object, so a failed
    // audit run shows as -1 in the check and does not throw.
    const auto j = nlohmann::json::parse(out, nullptr, false);
    return j.is_object() ? j.value("credit_in", -1.0) : -1.0;
  };
  // Two runs with one coin each make 2 for the lifetime and the day. The shift was ended between
  // them, so it has just the second coin.
  EXPECT_EQ(credit_in("lifetime"), 2);
  EXPECT_EQ(credit_in("shift"), 1) << "the shift's start was lost at the restart";
  EXPECT_EQ(credit_in("day"), 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fr
