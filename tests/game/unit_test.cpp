// The window front end's own rules that need no window: the prompt's answer field, the sound
// lengths and the kiosk's pointer.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "game/kiosk.h"
#include "game/layers.h"
#include "game/placement.h"
#include "game/prompt_field.h"
#include "game/screen.h"
#include "game/synth.h"
#include "game/window_mode.h"
#include "state/board_assets.h"

namespace fr::sdl {
namespace {

PromptField typed(std::string start, const std::string& keys, PromptKind kind, bool fresh = false) {
  PromptField f{std::move(start), fresh, kind};
  for (char c : keys) {
    if (c == '\b')
      f.backspace();
    else
      f.type(c);
  }
  return f;
}

TEST(PromptField, NumberAnswersTakeOnlyWhatANumberCanHold) {
  struct Case {
    const char* keys;
    const char* want;
  } cases[] = {
      {"1234", "1234"},
      {"-12.5", "-12.5"},
      {"1-2", "12"},  // a minus only in front
      {"--5", "-5"},
      {"1.2.3", "1.23"},                        // one decimal point
      {"12a3 x", "123"},                        // letters and spaces are refused
      {"1234567890123456", "123456789012345"},  // at most 15 digits
      {"-123456789012345.6", "-123456789012345."},
      {"12\b\b7", "7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(typed("", c.keys, PromptKind::number).text, c.want) << c.keys;
}

TEST(PromptField, TheDefaultAnswerIsReplacedByTypingAndKeptOtherwise) {
  EXPECT_EQ(typed("500", "", PromptKind::number, true).text, "500");   // Enter takes it
  EXPECT_EQ(typed("500", "7", PromptKind::number, true).text, "7");    // typing replaces it
  EXPECT_EQ(typed("500", "x", PromptKind::number, true).text, "500");  // a refused key does not
  EXPECT_EQ(typed("500", "x", PromptKind::number, true).fresh, true);
  EXPECT_EQ(typed("500", "\b", PromptKind::number, true).text, "");  // backspace clears it
  EXPECT_EQ(typed("ab", "c d", PromptKind::text, false).text, "abc d");
}

TEST(PromptField, MaskedAnswersShowOneBulletPerCharacter) {
  const PromptField f = typed("", "s3cr\xc3\xa9t", PromptKind::text);
  EXPECT_EQ(f.shown(false), "s3cr\xc3\xa9t");
  EXPECT_EQ(f.shown(true), "\u2022\u2022\u2022\u2022\u2022\u2022");
}

TEST(Synth, EverySoundLastsExactlyItsFramesAtAnyRateAndFrameRate) {
  for (const SoundInfo& s : game_assets().sounds)
    for (int rate : {44100, 48000, 22050})
      for (int fps : {30, 60}) {
        const auto samples = synthesize(s.name, s.frames, fps, rate);
        const double seconds = samples.size() / 2.0 / rate;
        EXPECT_NEAR(seconds, static_cast<double>(s.frames) / fps, 1.0 / rate)
            << s.name;  // to the sample
      }
}

TEST(Synth, SoundsAreAudibleAndEndSilently) {
  for (const SoundInfo& s : game_assets().sounds) {
    const auto v = synthesize(s.name, s.frames, 30, 44100);
    int peak = 0;
    for (auto x : v) peak = std::max(peak, std::abs(static_cast<int>(x)));
    EXPECT_GT(peak, 5000) << s.name;
    EXPECT_EQ(v.back(), 0) << s.name;  // no click at the end
  }
}

// The share of a signal's energy above `hz`, from an FFT of the whole sound (zero-padded).
double energy_above(const std::vector<double>& x, int rate, double hz) {
  std::size_t n = 1;
  while (n < x.size()) n <<= 1;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < x.size(); ++i) a[i] = x[i];
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  double total = 0, high = 0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    const double e = std::norm(a[k]);
    total += e;
    if (static_cast<double>(k) * rate / static_cast<double>(n) > hz) high += e;
  }
  return total > 0 ? high / total : 0;
}

// Every sound as a player hears it: the same loudness, no clipping, nothing harsh above 16 kHz
// (where a naive square wave puts its aliased harmonics).
TEST(Synth, SoundsAreLevelledUnclippedAndBandLimited) {
  for (int rate : {44100, 48000}) {
    for (const SoundInfo& s : game_assets().sounds) {
      const auto v = synthesize(s.name, s.frames, 30, rate);
      std::vector<double> mono;
      double peak = 0, sum = 0;
      for (std::size_t i = 0; i < v.size(); i += 2) {
        const double x = v[i] / 32768.0;
        mono.push_back(x);
        peak = std::max(peak, std::fabs(x));
        sum += x * x;
      }
      const double peak_db = 20 * std::log10(peak);
      const double rms_db = 10 * std::log10(sum / static_cast<double>(mono.size()));
      EXPECT_LT(peak_db, -1.0) << s.name;
      EXPECT_NEAR(rms_db, -16.0, 3.0) << s.name << " at " << rate;
      EXPECT_LT(energy_above(mono, rate, 16000), 1e-5) << s.name << " at " << rate;
    }
  }
}

// The help toggles on F2 and on '?', and Escape closes it; a held key acts once.
TEST(HelpScreen, OpensAndClosesOnItsKeys) {
  struct Step {
    Key key;
    bool open_after;
  };
  const std::vector<Step> steps = {
      {Key::F2, true},      {Key::F2, false},      {Key::Question, true}, {Key::Escape, false},
      {Key::Escape, false}, {Key::Question, true}, {Key::Question, false}};
  HelpScreen h;
  for (const Step& st : steps) {
    InputState in;
    in.keys[static_cast<std::size_t>(st.key)] = true;
    h.keys(in);
    h.keys(in);  // held: no second toggle
    EXPECT_EQ(h.open(), st.open_after) << key_name(st.key);
    h.keys(InputState{});
  }
}

// Stops enter the strip once each, newest first, twelve at most.
TEST(HistoryStrip, KeepsTheLastTwelveStopsNewestFirst) {
  HistoryStrip h;
  for (int round = 0; round < 15; ++round)
    for (int phase : {1, 2, 3, 3, 3, 0}) {
      BoardFacts f;
      f.phase = phase;
      f.stop = round;
      h.observe(f);
    }
  ASSERT_EQ(h.squares().size(), 12u);
  EXPECT_EQ(h.squares().front(), 14);
  EXPECT_EQ(h.squares().back(), 3);
}

// A banner per seat whose won points grew, for two seconds; collecting shows nothing, and won
// points already there at start (a resumed state) are no win.
TEST(WinBanner, ShowsEachSeatsGainForTwoSeconds) {
  WinBanner b(30);
  BoardFacts f;
  f.won = {7, 0, 0};
  b.observe(f);
  EXPECT_TRUE(b.texts().empty());
  f.frame = 10;
  f.won = {57, 0, 0};
  b.observe(f);
  EXPECT_EQ(b.texts(), std::vector<std::string>{"WIN 50"});
  f.frame = 11;
  f.won = {57, 0, 20};
  b.observe(f);
  EXPECT_EQ(b.texts(), (std::vector<std::string>{"SEAT 1  WIN 50", "SEAT 3  WIN 20"}));
  f.frame = 75;
  f.won = {0, 0, 0};  // collected
  b.observe(f);
  EXPECT_TRUE(b.texts().empty());
  f.bonus_show = true;
  f.bonus_selector = 9;
  b.observe(f);
  EXPECT_EQ(b.texts(), std::vector<std::string>{"FROG BONUS"});
}

TEST(Volume, StepsClampAndMuteKeepTheLevel) {
  Volume v(80, false, 30);
  auto press = [&](Key k) {
    InputState in;
    in.keys[static_cast<std::size_t>(k)] = true;
    const bool changed = v.keys(in, 0);
    v.keys(InputState{}, 0);
    return changed;
  };
  EXPECT_TRUE(press(Key::F10));
  EXPECT_TRUE(press(Key::F10));
  EXPECT_EQ(v.level(), 100);  // clamped
  EXPECT_TRUE(press(Key::F8));
  EXPECT_EQ(v.effective(), 0);
  EXPECT_EQ(v.level(), 100);
  EXPECT_TRUE(press(Key::F9));  // a change unmutes
  EXPECT_EQ(v.effective(), 90);
  EXPECT_FALSE(press(Key::A));
}

TEST(Volume, AKioskWithNoOperatorModeTakesNoVolumeKey) {
  Volume v(80, false, 30);
  InputState f8;
  f8.keys[static_cast<std::size_t>(Key::F8)] = true;
  EXPECT_FALSE(v.keys(f8, 0, false));
  EXPECT_EQ(v.effective(), 80);
  // Held on into an operator mode: no press, nothing changes until it is pressed again.
  EXPECT_FALSE(v.keys(f8, 1, true));
  v.keys(InputState{}, 2, true);
  EXPECT_TRUE(v.keys(f8, 3, true));
  EXPECT_EQ(v.effective(), 0);
}

// The operator panel is drawn after the bet labels, whatever their place in the list.
TEST(Placement, ThePanelIsDrawnLast) {
  DrawList d;
  d.picture(0, 0, 10, 10);
  d.rect(790, 10, 1024, 200, 4227072);
  d.text(Font::board, 800, 10, 255, "TDT:   ", 1);
  d.text(Font::board, 830, 140, 255, "x20:   ", 0);
  EXPECT_EQ(drawing_order(d.commands()), (std::vector<std::size_t>{0, 3, 1, 2}));
}

TEST(IdlePointer, ShownOnlyWhileTheMouseHasMovedInTheLastThreeSeconds) {
  enum Input { none, mouse_motion, touch_motion, mouse_click, touch_click };
  struct Step {
    Uint64 at_ms;
    Input input;
    bool shown;
  } steps[] = {
      {0, none, false},            // nobody has moved the mouse since the start
      {100, touch_motion, false},  // a touch screen shows no arrow
      {150, touch_click, false},   // nor does a tap
      {200, mouse_motion, true},   // the mouse does
      {3199, none, true},          // still, for 3 s
      {3200, none, false},         // then out of sight
      {4000, mouse_click, true},   // a click counts as a move
      {6999, none, true},          // 3 s from the click
      {7000, none, false},         // hidden again
  };
  IdlePointer pointer(3000);
  for (const Step& s : steps) {
    SDL_Event e{};
    if (s.input == mouse_motion || s.input == touch_motion) {
      e.type = SDL_MOUSEMOTION;
      e.motion.which = s.input == touch_motion ? SDL_TOUCH_MOUSEID : 0;
    } else if (s.input == mouse_click || s.input == touch_click) {
      e.type = SDL_MOUSEBUTTONDOWN;
      e.button.which = s.input == touch_click ? SDL_TOUCH_MOUSEID : 0;
    }
    if (s.input != none) pointer.handle(e, s.at_ms);
    pointer.update(s.at_ms);
    EXPECT_EQ(pointer.shown(), s.shown) << "at " << s.at_ms << " ms";
  }
}

// A window (--windowed, or out of full screen): the window with its frame stays inside the work
// area (a panel on top here), centred in what is left, keeps the wanted size where it fits and
// never goes below the minimum where the work area has room for it.
TEST(WindowMode, TheWindowFitsTheWorkAreaAndKeepsTheMinimum) {
  struct Case {
    SDL_Rect area;
    int want_w, want_h;
    Frame frame;
    SDL_Rect expect;
  };
  const Frame openbox{20, 1, 5, 1}, none{};
  const Case cases[] = {
      // 1280x1024 wanted on a 1280x1024 desktop with a 24-pixel panel: shrunk to fit the frame.
      {{0, 24, 1280, 1000}, 1280, 1024, {30, 2, 2, 2}, {2, 54, 1276, 968}},
      // Room to spare: the wanted size, centred.
      {{0, 0, 1920, 1080}, 1280, 960, {30, 2, 2, 2}, {320, 74, 1280, 960}},
      // The default window on small screens: the frame's bottom on the screen's last row.
      {{0, 0, 1024, 768}, 1280, 960, openbox, {1, 20, 1022, 743}},
      {{0, 0, 1366, 768}, 1280, 960, openbox, {43, 20, 1280, 743}},
      {{0, 0, 800, 600}, 1280, 960, openbox, {1, 20, 798, 575}},
      // Below the minimum: raised to it where there is room...
      {{0, 0, 1280, 1024}, 640, 480, none, {240, 212, 800, 600}},
      {{0, 0, 1280, 1024}, 640, 480, openbox, {240, 219, 800, 600}},
      // ...and no larger than the screen where there is not.
      {{0, 0, 640, 480}, 640, 480, none, {0, 0, 640, 480}},
      // No frame (no window manager): the work area exactly.
      {{0, 0, 1280, 1024}, 1280, 1024, none, {0, 0, 1280, 1024}},
      // A second display to the right keeps its own origin.
      {{1920, 0, 1024, 768}, 1280, 960, none, {1920, 0, 1024, 768}},
  };
  for (const Case& c : cases) {
    const SDL_Rect r = fitting_window(c.area, c.want_w, c.want_h, c.frame);
    const std::string at = std::to_string(c.area.w) + "x" + std::to_string(c.area.h) + " wanting " +
                           std::to_string(c.want_w) + "x" + std::to_string(c.want_h);
    EXPECT_EQ(r.x, c.expect.x) << at;
    EXPECT_EQ(r.y, c.expect.y) << at;
    EXPECT_EQ(r.w, c.expect.w) << at;
    EXPECT_EQ(r.h, c.expect.h) << at;
    EXPECT_GE(r.x - c.frame.left, c.area.x) << at;
    EXPECT_GE(r.y - c.frame.top, c.area.y) << at;
    EXPECT_LE(r.x + r.w + c.frame.right, c.area.x + c.area.w) << at;
    EXPECT_LE(r.y + r.h + c.frame.bottom, c.area.y + c.area.h) << at;
  }
}

// The centre's message box: headings and details wrapped to its width, a long file name without
// spaces cut where it must, nothing lost and no line wider than the box.
TEST(MessageBox, MessagesWrapToTheBoxWithNothingLost) {
  const auto measure = [](const std::string& t) { return 7.0 * static_cast<double>(t.size()); };
  const std::vector<Screen::Message> messages = {
      {"PROGRAM CHECK FAILED", "/usr/lib/fruitring/fruitring-run-a-long-name"},
      {"COIN JAM: SEAT 2", ""},
      {"DOOR OPEN", ""}};
  const double width = 98;  // 14 characters
  const std::vector<MessageLine> lines = message_lines(messages, width, measure);
  std::string all;
  for (const MessageLine& l : lines) {
    EXPECT_LE(measure(l.text), width) << l.text;
    EXPECT_FALSE(l.text.empty());
    all += l.text + "|";
  }
  EXPECT_EQ(all,
            "PROGRAM CHECK|FAILED|/usr/lib/fruit|ring/fruitring|-run-a-long-na|me|COIN JAM: "
            "SEAT|2|DOOR OPEN|");
  EXPECT_TRUE(lines[0].heading);
  EXPECT_FALSE(lines[2].heading);  // the file name is the detail under its heading
  EXPECT_TRUE(lines.back().heading);
}

}  // namespace
}  // namespace fr::sdl
