// The engine: the order of a frame, creation and removal, countdowns, motion, touches, sounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "board/board.h"
#include "platform/random.h"
#include "state/board_assets.h"
#include "state/machine.h"

namespace fr {
namespace {

// Records every handler call as "name:handler".
struct Log {
  std::vector<std::string> calls;
};

class Probe : public Object {
 public:
  explicit Probe(Log& log) : log_(log) {
    wants_keys = true;
    wants_mouse_buttons = true;
  }
  void on_frame(Machine&) override { note("frame"); }
  void on_draw(Machine&) override { note("draw"); }
  void on_countdown(Machine&, int k) override { note("countdown" + std::to_string(k)); }
  void on_press(Machine&) override { note("press"); }
  void on_held(Machine&) override { note("held"); }
  void on_release(Machine&) override { note("release"); }
  void on_press_anywhere(Machine&) override { note("press_anywhere"); }
  void on_release_anywhere(Machine&) override { note("release_anywhere"); }
  void on_key_held(Machine&, Key k) override { note("key" + std::string(key_name(k))); }
  void on_mouse_held(Machine&, MouseButton b) override {
    note("button" + std::to_string(static_cast<int>(b)));
  }
  void on_path_end(Machine&) override { note("path_end"); }
  void on_leave_board(Machine&) override { note("leave"); }
  void on_touch(Machine&, Object& other) override { note("touch_" + std::string(other.name)); }

 private:
  void note(const std::string& what) { log_.calls.push_back(std::string(name) + ":" + what); }
  Log& log_;
};

struct EngineTest : testing::Test {
  EngineTest() { use_board_kinds(m); }
  Machine m;
  Log log;
  InputState in;
  Object& probe(std::string_view name, double x = 500, double y = 500,
                std::string_view picture = "cl") {
    return m.engine.adopt(std::make_unique<Probe>(log), name, x, y, -1, picture);
  }
  std::vector<std::string> step() {
    log.calls.clear();
    run_frame(m, in);
    return log.calls;
  }
};

TEST_F(EngineTest, PhasesRunInOrderAndObjectsInFrameOrder) {
  // Created in the reverse of their frame order: the frame order decides, not creation.
  probe("tao_ins_va_bien", 0, 0, "");
  probe("xulybas", 0, 0, "");
  probe("object29");
  probe("clock_tick", 0, 0, "");
  using V = std::vector<std::string>;
  EXPECT_EQ(step(),
            (V{"clock_tick:frame", "object29:frame", "xulybas:frame", "tao_ins_va_bien:frame",
               "clock_tick:draw", "object29:draw", "xulybas:draw", "tao_ins_va_bien:draw"}));
}

TEST_F(EngineTest, InputComesFirstWithPressHeldAndRelease) {
  probe("cl", 500, 500);
  probe("object29", 100, 100);  // not under the pointer
  in.mouse_x = 500;
  in.mouse_y = 500;
  in.buttons[0] = true;
  in.keys[static_cast<std::size_t>(Key::Right)] = true;
  in.keys[static_cast<std::size_t>(Key::A)] = true;
  using V = std::vector<std::string>;
  EXPECT_EQ(step(),
            (V{"cl:press_anywhere", "cl:press", "cl:held", "cl:button0", "cl:keyA", "cl:keyRight",
               "object29:press_anywhere", "object29:button0", "object29:keyA", "object29:keyRight",
               "cl:frame", "object29:frame", "cl:draw", "object29:draw"}));
  // Held, not pressed again.
  EXPECT_EQ(step()[0], "cl:held");
  in.buttons[0] = false;
  in.keys.reset();
  EXPECT_EQ(step(), (V{"cl:release", "cl:release_anywhere", "object29:release_anywhere", "cl:frame",
                       "object29:frame", "cl:draw", "object29:draw"}));
}

TEST_F(EngineTest, CountdownRunsItsHandlerAfterExactlyNFrames) {
  Object& o = probe("cl");
  o.countdown[2] = 3;
  using V = std::vector<std::string>;
  EXPECT_EQ(step(), (V{"cl:frame", "cl:draw"}));
  EXPECT_EQ(step(), (V{"cl:frame", "cl:draw"}));
  // In the third frame, before the per-frame handlers.
  EXPECT_EQ(step(), (V{"cl:countdown2", "cl:frame", "cl:draw"}));
  EXPECT_EQ(o.countdown[2], -1);
  EXPECT_EQ(step(), (V{"cl:frame", "cl:draw"}));
}

// Starts other objects' countdowns from its own countdown handler.
class Relay : public Probe {
 public:
  Relay(Log& log, std::vector<Object*> arms) : Probe(log), arms_(std::move(arms)) {}
  void on_countdown(Machine& m, int k) override {
    Probe::on_countdown(m, k);
    for (Object* o : arms_) o->countdown[0] = 1;
  }

 private:
  std::vector<Object*> arms_;
};

// The countdown phase passes over only the objects with a countdown running, yet runs as a pass
// over every object would: a countdown that a handler starts on an object later in the frame order
// runs down in the same pass, one on an earlier object in the next frame; an object whose
// countdowns ran out counts again once one is written.
TEST_F(EngineTest, CountdownsStartedMidPhaseRunAsInAPassOverEveryObject) {
  Object& early = probe("clock_tick", 0, 0, "");
  Object& late = probe("object29", 0, 0, "");
  Object& relay = m.engine.adopt(std::make_unique<Relay>(log, std::vector<Object*>{&early, &late}),
                                 "cl", 0, 0, -1, "");
  relay.countdown[1] = 1;
  using V = std::vector<std::string>;
  const V frames{"clock_tick:frame", "cl:frame", "object29:frame",
                 "clock_tick:draw",  "cl:draw",  "object29:draw"};
  auto with = [&frames](V first) {
    first.insert(first.end(), frames.begin(), frames.end());
    return first;
  };
  EXPECT_EQ(step(), with({"cl:countdown1", "object29:countdown0"}));
  EXPECT_EQ(step(), with({"clock_tick:countdown0"}));
  EXPECT_EQ(step(), frames);
  late.countdown[3] = 2;
  EXPECT_EQ(step(), frames);
  EXPECT_EQ(step(), with({"object29:countdown3"}));
}

class Spawner : public Object {
 public:
  explicit Spawner(Log& log) : log_(log) {}
  void on_frame(Machine& m) override {
    if (!done_) m.engine.adopt(std::make_unique<Probe>(log_), "cl", 0, 0, -1, "");
    done_ = true;
  }

 private:
  Log& log_;
  bool done_ = false;
};

TEST_F(EngineTest, ObjectsBornInAPhaseJoinAfterItAndRemovedOnesStop) {
  m.engine.adopt(std::make_unique<Spawner>(log), "taorabandau", 0, 0, -1, "");
  using V = std::vector<std::string>;
  // The new object's per-frame handler waits for the next frame; its draw handler runs in this one.
  EXPECT_EQ(step(), (V{"cl:draw"}));
  EXPECT_EQ(m.engine.count("cl"), 1);
  EXPECT_EQ(step(), (V{"cl:frame", "cl:draw"}));
  m.engine.remove(*m.engine.find("cl"));
  EXPECT_EQ(m.engine.count("cl"), 0);
  EXPECT_EQ(step(), (V{}));
}

TEST_F(EngineTest, StraightMotionGoesOnPastItsTarget) {
  Object& o = probe("cl", 0, 0, "");
  m.engine.move_towards(o, 30, 40, 10);  // 3-4-5 triangle
  for (int i = 0; i < 7; ++i) step();
  EXPECT_DOUBLE_EQ(o.x, 42);
  EXPECT_DOUBLE_EQ(o.y, 56);
}

// The motion phase passes over only the moving objects: one that stopped moves again once a
// motion field is written, by the engine's calls or directly.
TEST_F(EngineTest, AStoppedObjectMovesAgainWhenItsMotionIsWritten) {
  Object& o = probe("object29", 100, 100, "");
  o.hspeed = 2;
  step();
  EXPECT_EQ(o.x, 102);
  m.engine.stop_motion(o);
  step();
  step();
  EXPECT_EQ(o.x, 102);
  o.speed = 3;
  o.dir_y = 1;
  step();
  EXPECT_EQ(o.y, 103);
  o.speed = 0;
  step();
  m.engine.move_towards(o, 102, 0, 1);
  step();
  EXPECT_EQ(o.y, 102);
}

TEST_F(EngineTest, PathsAreLaidRelativeToTheStartAndStopOrLoop) {
  // Path 4 starts and ends at its first point; laid relative to the object.
  const PathInfo* path = game_assets().path(4);
  ASSERT_NE(path, nullptr);
  double total = 0;
  for (std::size_t i = 1; i < path->points.size(); ++i)
    total += std::hypot(path->points[i].x - path->points[i - 1].x,
                        path->points[i].y - path->points[i - 1].y);
  Object& once = probe("cl", 100, 100, "");
  Object& looping = probe("object29", 100, 100, "");
  m.engine.start_path(once, 4, 10, false);
  m.engine.start_path(looping, 4, 10, true);
  const int frames_to_end = static_cast<int>(std::ceil(total / 10));
  int ended_at = -1;
  for (int f = 1; f <= frames_to_end + 3; ++f) {
    auto calls = step();
    if (std::find(calls.begin(), calls.end(), "cl:path_end") != calls.end()) ended_at = f;
    // The looping rider never reports an end.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "object29:path_end"), calls.end());
  }
  EXPECT_EQ(ended_at, frames_to_end);
  EXPECT_DOUBLE_EQ(once.x, 100 + path->points.back().x - path->points.front().x);
  EXPECT_FALSE(once.on_path);
  EXPECT_TRUE(looping.on_path);
}

TEST_F(EngineTest, TouchesAreBoxOverlapsWithNamedTargets) {
  Object& lamp = probe("object29", 270, 200, "spr_bongden3");  // 66 x 62
  lamp.touch_targets = {"object18", ""};
  Object& sun = probe("object18", 270 + 66 / 2.0 + 84 / 2.0, 200, "spr_mattroi");  // edge to edge
  probe("cangquet", 270, 200, "cangquet");  // overlaps, but not a target
  auto has = [](const std::vector<std::string>& c, const std::string& what) {
    return std::find(c.begin(), c.end(), what) != c.end();
  };
  EXPECT_FALSE(has(step(), "object29:touch_object18"));
  sun.x -= 1;
  auto calls = step();
  EXPECT_TRUE(has(calls, "object29:touch_object18"));
  EXPECT_FALSE(has(calls, "object29:touch_cangquet"));
}

TEST_F(EngineTest, LeavingTheBoardIsReportedOnlyWhenWhollyOutside) {
  Object& o = probe("object24", 1024 + 31, 100, "object24");  // 64 wide: 1 unit still inside
  auto has_leave = [&] {
    auto c = step();
    return std::find(c.begin(), c.end(), "object24:leave") != c.end();
  };
  EXPECT_FALSE(has_leave());
  o.x += 2;
  EXPECT_TRUE(has_leave());
}

TEST_F(EngineTest, SoundsPlayForTheirLengthAndStop) {
  const int len = game_assets().sounds[snd::show_end].frames;
  m.engine.play(snd::show_end);
  for (int i = 0; i < len - 1; ++i) {
    step();
    EXPECT_TRUE(m.engine.is_playing(snd::show_end)) << i;
  }
  step();
  EXPECT_FALSE(m.engine.is_playing(snd::show_end));
  m.engine.play(snd::show_end);
  m.engine.stop(snd::show_end);
  EXPECT_FALSE(m.engine.is_playing(snd::show_end));
}

TEST(Random, UniformCoversTheClosedRangeEvenly) {
  Random r(7);
  std::array<int, 24> seen{};
  for (int i = 0; i < 24000; ++i) {
    const int v = r.uniform(0, 23);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 23);
    ++seen[static_cast<std::size_t>(v)];
  }
  for (int n : seen) EXPECT_NEAR(n, 1000, 150);
  EXPECT_EQ(r.uniform(5, 5), 5);
}

TEST(Random, PresentationDrawsNeverMoveTheOutcomeStream) {
  RandomStreams a(3), b(3);
  for (int i = 0; i < 100; ++i) b.presentation.uniform(0, 8);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(a.outcome.uniform(0, 23), b.outcome.uniform(0, 23));
}

}  // namespace
}  // namespace fr
