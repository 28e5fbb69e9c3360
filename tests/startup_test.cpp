// Start-up, the screen scaling, the frame counters and the intro pointer.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "board/board.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

TEST(Startup, BuildsTheBoardWithEveryObjectInItsPlace) {
  Machine m;
  build_board(m);
  EXPECT_EQ(m.s.board_built, 1);
  EXPECT_EQ(m.engine.count("object29"), 24);
  for (int s = 0; s < kSquares; ++s) {
    const Object* lamp = m.engine.find("object29", s);
    ASSERT_NE(lamp, nullptr) << s;
    EXPECT_EQ((Point{lamp->x, lamp->y}), square(s).lamp) << s;
  }
  for (int s : kBettableSquares) {
    const Object* b = m.engine.find(square(s).button);
    ASSERT_NE(b, nullptr) << square(s).button;
    EXPECT_EQ((Point{b->x, b->y}), square(s).button_at);
  }
  const std::pair<std::string_view, Point> fixed[] = {
      {"huongdan", {440, 368}}, {"cangquet", {970, 275}}, {"object53", {976, 610}}};
  for (auto [name, at] : fixed) {
    const Object* o = m.engine.find(name);
    ASSERT_NE(o, nullptr) << name;
    EXPECT_EQ((Point{o->x, o->y}), at) << name;
  }
  for (std::string_view name :
       {"taorabandau", "tammanhinh", "tao_ins_va_bien", "lenhve",     "lenhve2",
        "glo_chuot",   "object18",   "xulybas",         "stt1",       "stt2",
        "stt3",        "cl",         "ban_phim",        "clock_tick", "tao_score",
        "chinhgame",   "xoa",        "tao_hinh_giua",   "thoatgame",  "tuong",
        "phong1",      "object24"})
    EXPECT_EQ(m.engine.count(name), 1) << name;
  // The screen object sits at the board's centre, so the view is centred on the board.
  run_frame(m, {});
  EXPECT_EQ(m.engine.view.x, 0);
  EXPECT_EQ(m.engine.view.y, 0);
}

TEST(Startup, LampsAreCreatedTopAndBottomThenLeftAndRight) {
  struct Order : EventSink {
    std::vector<std::string> names;
    void created(std::string_view n) override { names.emplace_back(n); }
  } order;
  Services sv;
  sv.events = &order;
  Machine m{.services = sv};
  build_board(m);
  std::vector<int> squares;
  m.engine.for_each([&](Object& o) {
    if (o.name == "object29") squares.push_back(o.tag);
  });
  ASSERT_EQ(order.names[0], "taorabandau");
  ASSERT_EQ(order.names[1], "huongdan");
  ASSERT_EQ(order.names[2], "cangquet");
  ASSERT_EQ(order.names[3], "object29");
  EXPECT_EQ(order.names[27], "object53");
  EXPECT_EQ(order.names[28], "duahau2");
  EXPECT_EQ(order.names[49], "mancau1");
  // The serial order of the lamps (the engine keeps same-name objects in creation order).
  EXPECT_EQ(squares, (std::vector<int>{0, 18, 1,  17, 2,  16, 3,  15, 4,  14, 5,  13,
                                       6, 12, 23, 7,  22, 8,  21, 9,  20, 10, 19, 11}));
}

TEST(Screen, ViewFollowsTheDisplayAspectEveryFiveFrames) {
  struct Case {
    int w, h;
    double view_w;
  };
  const Case cases[] = {
      {1024, 768, 1024}, {1280, 1024, 960}, {1920, 1080, 768.0 * 1920 / 1080}, {800, 600, 1024}};
  for (const Case& c : cases) {
    Machine m;
    build_board(m);
    InputState in;
    in.display_w = c.w;
    in.display_h = c.h;
    // The change is read at the next 5-frame re-read, not before.
    for (int f = 1; f <= 4; ++f) {
      run_frame(m, in);
      EXPECT_EQ(m.engine.view.w, 1024) << c.w << "x" << c.h << " frame " << f;
    }
    run_frame(m, in);
    EXPECT_DOUBLE_EQ(m.engine.view.w, c.view_w) << c.w << "x" << c.h;
    EXPECT_EQ(m.engine.view.h, 768);
    EXPECT_EQ(m.s.display_width, c.w);
    EXPECT_EQ(m.s.display_height, c.h);
    EXPECT_EQ(m.s.view_height, 768);
    run_frame(m, in);  // centred on the board's centre
    EXPECT_DOUBLE_EQ(m.engine.view.x, 512 - c.view_w / 2);
    EXPECT_DOUBLE_EQ(m.engine.view.y, 0);
  }
}

TEST(FrameCounters, CountUnlessPausedAndResumeFromTheirValues) {
  Machine m;  // the two counters alone: nothing else moves the clock
  use_board_kinds(m);
  m.engine.spawn("clock_tick", 0, 0);
  m.engine.spawn("tao_score", 0, 0);
  for (int i = 0; i < 250; ++i) run_frame(m, {});
  EXPECT_EQ(m.s.frame_clock, 250);
  EXPECT_EQ(m.s.round_timer, 250);
  EXPECT_EQ(m.s.round_timer_mod100, 50);
  m.s.paused = 1;
  m.s.round_timer_mod100 = 7;  // not recomputed while paused
  for (int i = 0; i < 10; ++i) run_frame(m, {});
  EXPECT_EQ(m.s.frame_clock, 250);
  EXPECT_EQ(m.s.round_timer, 250);
  EXPECT_EQ(m.s.round_timer_mod100, 7);
  m.s.paused = 0;
  m.s.round_timer = 98;
  run_frame(m, {});
  EXPECT_EQ(m.s.round_timer_mod100, 99);
  run_frame(m, {});
  EXPECT_EQ(m.s.round_timer_mod100, 0);
  EXPECT_EQ(m.s.frame_clock, 252);
}

TEST(FrameCounters, ClockTickAsksForTheBanner) {
  struct Ads : Advertising {
    int calls = 0;
    double x = 0, y = 0;
    int kind = -1;
    void show_banner(double bx, double by, int k) override {
      ++calls;
      x = bx;
      y = by;
      kind = k;
    }
  } ads;
  Services sv;
  sv.ads = &ads;
  Machine m{.services = sv};
  build_board(m);
  EXPECT_EQ(ads.calls, 1);
  EXPECT_EQ(ads.x, 350);
  EXPECT_EQ(ads.y, -10);
  EXPECT_EQ(ads.kind, 0);
}

// Runs the pointer to its end and records, for each frame, its stage, frame and position.
struct Walk {
  std::vector<int> frames, stages;
  std::vector<double> xs, ys;
  int removed_after = -1;
};

Walk walk() {
  Machine m;
  build_board(m);
  Walk w;
  for (int f = 1; f <= 2000; ++f) {
    run_frame(m, {});
    const Object* p = m.engine.find("huongdan");
    if (!p) {
      w.removed_after = f;
      break;
    }
    w.frames.push_back(p->frame);
    w.stages.push_back(static_cast<int>(m.s.intro_stage));
    w.xs.push_back(p->x);
    w.ys.push_back(p->y);
  }
  return w;
}

TEST(IntroPointer, WaitsMovesAndRestsAsItsStagesSay) {
  const Walk w = walk();
  ASSERT_GT(w.removed_after, 0);
  // The first 100 frames at the start position, showing hint 1.
  for (int f = 0; f < 99; ++f) {
    EXPECT_EQ(w.frames[static_cast<std::size_t>(f)], 1) << f;
    EXPECT_EQ(w.xs[static_cast<std::size_t>(f)], 440) << f;
  }
  // The rest countdown restarts in every frame in which the pointer has not yet stopped, so the
  // next stage begins (or the pointer goes) exactly `rest` frames after the last such frame: the
  // hint stands for rest - 1 frames, without moving.
  std::map<int, int> shown;
  for (std::size_t i = 0; i < w.frames.size(); ++i)
    if (w.frames[i] >= 2) ++shown[w.frames[i]];
  EXPECT_EQ(shown[2], 80 - 1);
  EXPECT_EQ(shown[3], 100 - 1);
  EXPECT_EQ(shown[4], 80 - 1);
  EXPECT_EQ(shown[5], 130 - 1);
  for (std::size_t i = 1; i < w.frames.size(); ++i)
    if (w.frames[i] >= 2 && w.frames[i - 1] == w.frames[i]) {
      EXPECT_EQ(w.xs[i], w.xs[i - 1]);
      EXPECT_EQ(w.ys[i], w.ys[i - 1]);
    }
  // Where it stopped: just past each stop test.
  auto stop_of = [&](int hint) {
    for (std::size_t i = 0; i < w.frames.size(); ++i)
      if (w.frames[i] == hint) return std::pair{w.xs[i], w.ys[i]};
    return std::pair{0.0, 0.0};
  };
  EXPECT_GT(stop_of(2).first, 730);
  EXPECT_LT(stop_of(3).second, 450);
  EXPECT_LE(stop_of(4).first, 260);
  EXPECT_GE(stop_of(5).second, 500);
  EXPECT_EQ(w.stages.back(), 3);
}

TEST(IntroPointer, AnyLeftPressRemovesItAtOnce) {
  for (int press_at : {5, 150, 400}) {
    Machine m;
    build_board(m);
    InputState in;
    in.mouse_x = 20;
    in.mouse_y = 20;
    for (int f = 1; f < press_at; ++f) run_frame(m, in);
    const double x = m.engine.find("huongdan")->x;
    const double stage = m.s.intro_stage;
    in.buttons[0] = true;
    run_frame(m, in);
    EXPECT_EQ(m.engine.find("huongdan"), nullptr) << press_at;
    in.buttons[0] = false;
    for (int f = 0; f < 300; ++f) run_frame(m, in);
    EXPECT_EQ(m.s.intro_stage, stage) << press_at;
    if (press_at == 5) {
      EXPECT_EQ(x, 440);
    }
  }
}

}  // namespace
}  // namespace fr
