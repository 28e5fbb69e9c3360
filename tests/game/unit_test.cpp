// The window front end's own rules that need no window: the prompt's answer field, the sound
// lengths and the kiosk's pointer.

#include <gtest/gtest.h>

#include <string>

#include "game/kiosk.h"
#include "game/prompt_field.h"
#include "game/synth.h"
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

}  // namespace
}  // namespace fr::sdl
