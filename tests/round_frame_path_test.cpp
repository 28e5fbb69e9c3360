// The frame path keeps what it works out between frames (the draw order, the leave-board answer,
// the touch targets' name ids): each must follow a change made after an object was created.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board.h"
#include "state/machine.h"

namespace fr {
namespace {

// Runs single frames on a few objects and checks that a change made after an object was created
// shows in the frames that follow: its depth in the drawing order, its position or picture in the
// leave-board calls, its target names in the touches. The counting object records those calls,
// copying each touched name into a string of its own. The engine owns the objects once adopted;
// the tests keep plain references to change them.
struct Counting : Object {
  int left = 0;
  std::vector<std::string> touched;
  void on_leave_board(Machine&) override { ++left; }
  void on_touch(Machine&, Object& other) override { touched.emplace_back(other.name); }
};

TEST(FramePath, ADepthChangedLaterReordersTheDrawing) {
  Machine m;
  use_board_kinds(m);
  Object& a = m.engine.adopt(std::make_unique<Object>(), "tuong", 100, 100);
  Object& b = m.engine.adopt(std::make_unique<Object>(), "phong1", 200, 100);
  auto order = [&] {
    std::vector<double> xs;
    run_frame(m, {});
    for (const DrawCommand& c : m.engine.draw().commands())
      if (c.kind == DrawCommand::Kind::picture) xs.push_back(c.x);
    return xs;
  };
  // At equal depth the order of creation decides; in the checks below, the object with the lower
  // depth is drawn first.
  EXPECT_EQ(order(), (std::vector<double>{100, 200}));
  a.depth = 5;
  EXPECT_EQ(order(), (std::vector<double>{200, 100}));
  a.depth = 0;
  b.depth = -1;
  EXPECT_EQ(order(), (std::vector<double>{200, 100}));
  b.depth = 0;
  EXPECT_EQ(order(), (std::vector<double>{100, 200}));
}

TEST(FramePath, LeavingTheBoardFollowsMovesAndPictureChanges) {
  Machine m;
  use_board_kinds(m);
  auto owned = std::make_unique<Counting>();
  Counting& o = *owned;
  m.engine.adopt(std::move(owned), "rong2", 500, 300);
  run_frame(m, {});
  EXPECT_EQ(o.left, 0);
  o.x = -200;
  run_frame(m, {});
  run_frame(m, {});
  EXPECT_EQ(o.left, 2) << "every frame while outside";
  // Half of 72 is 36, so the right edge lies at -33 + 36 = 3; with the narrower picture, half of
  // 64 is 32 and the edge falls to -1.
  o.x = -33;  // top_up_marker is 72 wide: partly on the board
  run_frame(m, {});
  EXPECT_EQ(o.left, 2);
  m.engine.set_picture(o, m.engine.assets().picture("object24"));  // 64 wide: wholly outside
  run_frame(m, {});
  EXPECT_EQ(o.left, 3);
}

TEST(FramePath, TouchTargetsSetAfterCreationAndObjectsMadeLaterAreSeen) {
  Machine m;
  use_board_kinds(m);
  auto owned = std::make_unique<Counting>();
  Counting& o = *owned;
  m.engine.adopt(std::move(owned), "rong2", 500, 300);
  run_frame(m, {});
  o.touch_targets = {"lavomin2", "tekomi2"};
  run_frame(m, {});
  EXPECT_TRUE(o.touched.empty());
  m.engine.spawn("tekomi2", 520, 300);
  run_frame(m, {});
  EXPECT_EQ(o.touched, (std::vector<std::string>{"tekomi2"}));
  o.touch_targets = {"tekomi2", "lavomin2"};
  m.engine.spawn("lavomin2", 480, 310);
  o.touched.clear();
  run_frame(m, {});
  EXPECT_EQ(o.touched, (std::vector<std::string>{"tekomi2", "lavomin2"}));
  m.engine.remove(*m.engine.find("tekomi2"));
  run_frame(m, {});
  // What the frame right after the removal recorded is thrown away; from the next one on, the
  // removed object must not be touched.
  o.touched.clear();
  run_frame(m, {});
  EXPECT_EQ(o.touched, (std::vector<std::string>{"lavomin2"}));
  EXPECT_EQ(m.engine.count("tekomi2"), 0);
  EXPECT_EQ(m.engine.find("tekomi2"), nullptr);
}

}  // namespace
}  // namespace fr
