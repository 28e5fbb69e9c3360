// The service menu in Vietnamese: every word of the program that reaches its screen (titles,
// lines, hints, messages and its prompts' captions and refusals, on every page and after every
// action that leaves a message) has its translation in the catalogue the build made.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/frame.h"
#include "books/books.h"
#include "game/language.h"
#include "operator/service_menu.h"
#include "state/machine.h"

namespace fr {
namespace {

struct Asked final : Prompter {
  std::deque<std::optional<std::string>> answers;
  std::vector<Said> captions;
  std::vector<std::string> refusals;
  std::optional<std::string> ask(const PromptRequest& r) override {
    if (r.said) captions.push_back(*r.said);
    if (!r.message.empty()) refusals.emplace_back(r.message);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

struct Accepts final : SettingsWriter {
  std::string write(std::string_view, std::string_view) override { return {}; }
};

struct Walk {
  Walk() {
    Settings st;
    st.coin_keys = {"5", "", "7"};  // a slot with no key: "not set"
    st.door_key = "Home";
    st.service_key = "End";
    Services sv;
    sv.prompter = &asked;
    sv.settings_writer = &writes;
    m.reset(new Machine{.settings = st, .services = sv});
    build_board(*m);
    books.emplace(*m);
    books->begin("start values");
    frame({Key::Home});
    press(Key::End);
  }
  void frame(std::vector<Key> down = {}) {
    InputState in;
    in.keys.set(static_cast<std::size_t>(Key::Home));  // the door open
    for (Key k : down) in.keys.set(static_cast<std::size_t>(k));
    run_frame(*m, in);
    look();
  }
  void press(Key k) {
    frame({k});
    frame();
  }
  // Every words part of the view: each must be translated (the English back means none is).
  void look() {
    if (!m->service.open) return;
    const ServiceView v = service_view(*m);
    const std::string where = service_screen_name(*m);
    check(v.title, where);
    check(v.hint, where);
    check(v.message, where);
    for (const Said& l : v.lines) check(l, where);
  }
  void check(const Said& s, const std::string& where) {
    for (const Said::Part& p : s.parts) {
      if (p.words && seen.insert(p.text).second) {
        EXPECT_NE(std::string(sdl::tr(p.text.c_str())), p.text)
            << where << ": \"" << p.text << "\" has no Vietnamese";
      }
    }
  }
  // From the main page to its line k, and on that page down every line.
  void page(int k) {
    while (m->service.cursor > 0) press(Key::Up);
    for (int i = 0; i < k; ++i) press(Key::Down);
    press(Key::Enter);
    const int lines = static_cast<int>(service_view(*m).lines.size());
    for (int i = 1; i < lines; ++i) press(Key::Down);
    while (m->service.cursor > 0) press(Key::Up);
  }

  Asked asked;
  Accepts writes;
  std::unique_ptr<Machine> m;
  std::optional<Books> books;
  std::set<std::string> seen;
};

TEST(ServiceMenuWords, EveryTextOnEveryPageAndEveryMessageHasItsVietnamese) {
  ASSERT_EQ(sdl::set_language("vi"), "vi") << "no catalogue in the build tree's locale/";
  Walk w;
  ASSERT_EQ(service_screen_name(*w.m), "service");
  const int pages = static_cast<int>(service_view(*w.m).lines.size()) - 1;  // the last closes
  for (int k = 0; k < pages; ++k) {
    w.page(k);
    w.press(Key::Escape);
  }
  // The meters: end shift, asked again, then ended.
  w.page(5);
  w.press(Key::Enter);
  w.press(Key::Enter);
  w.press(Key::Escape);
  // The pay-out: a refused amount, a paid one and its receipt; a seat with nothing to pay.
  w.page(6);
  w.press(Key::Enter);
  w.press(Key::Down);
  w.asked.answers = {"1.5", "99999", "10"};
  w.press(Key::Enter);
  EXPECT_EQ(service_screen_name(*w.m), "service/receipt");
  w.press(Key::Enter);
  w.m->s.seats[0].credits = 0;
  w.books->adjusted("sotien1", 1990, 0);
  w.press(Key::Enter);  // seat 1
  w.press(Key::Enter);  // pay all of nothing
  w.press(Key::Escape);
  w.press(Key::Escape);
  // The settings: each one selected, every prompt first cancelled, then answered (a secret twice
  // apart), answered wrongly, and (a secret) twice the same; a toggle or a choice changes at once.
  w.page(4);
  const int settings = static_cast<int>(service_view(*w.m).lines.size());
  for (int i = 0; i < settings; ++i) {
    while (w.m->service.cursor < i) w.press(Key::Down);
    const auto asked = w.asked.captions.size();
    w.asked.answers = {std::nullopt};
    w.press(Key::Enter);
    if (w.asked.captions.size() == asked) continue;  // changed in place
    w.asked.answers = {"1", "2"};
    w.press(Key::Enter);
    w.asked.answers = {"-5"};
    w.press(Key::Enter);
    w.asked.answers = {"7", "7"};
    w.press(Key::Enter);
  }
  // What the machine is, with the program check failed.
  w.press(Key::Escape);
  w.m->program_locked = true;
  w.m->program_fault = "/usr/bin/fruitring";
  w.page(7);
  // Without a settings file to write.
  w.m->services.settings_writer = nullptr;
  w.press(Key::Escape);
  w.page(4);
  w.asked.answers = {"7", "7"};
  w.press(Key::Enter);  // a code, typed twice the same

  for (const Said& c : w.asked.captions) w.check(c, "a prompt");
  for (const std::string& r : w.asked.refusals)
    EXPECT_NE(sdl::tr_refusal(r), r) << "the refusal \"" << r << "\" has no Vietnamese";
  // The walk saw the messages it meant to make (so that the checks above covered them).
  for (const char* said :
       {"The shift was ended; its totals are in the event log.",
        "Select End shift again to end the shift.", "The seat has no credits to pay out.", "is now",
        "is set.", "The two did not match: nothing changed.", "was not changed; allowed:",
        "takes effect at the next start", "FAILED:", "Pay-out amount, seat", "New",
        "Once more:", "There is no settings file to write: nothing changed."})
    EXPECT_TRUE(w.seen.count(said)) << "the walk never showed \"" << said << "\"";
  EXPECT_FALSE(w.asked.refusals.empty());
  sdl::set_language("en");
}

}  // namespace
}  // namespace fr
