#pragma once
// The frame loop of the board: objects in a fixed order, input, countdowns, motion, touches,
// the view, sounds and the draw list.
//
// One frame, in this order:
//   1. input: for each object in frame order, the left-button press (anywhere, then over the
//      object), the left button held over it, each mouse button held, each key held (in Key order),
//      the left-button release (over the object, then anywhere);
//   2. countdowns: each running countdown goes down by one; the handler runs when it reaches 0;
//   3. per-frame handlers, in frame order;
//   4. motion: straight lines, horizontal speed, paths (a path's end runs its handler);
//   5. touches: each object with touch targets, against every instance it names;
//   6. leaving the board: objects whose picture lies wholly outside the board's area;
//   7. frame animation, removal of the objects removed during the frame;
//   8. drawing: every visible picture (by depth), then the draw handlers in frame order.
// Objects created during a frame join the order at the end of the phase in which they were made.
//
// Each object's handlers field (object.h) says which handlers its kind overrides, and the engine
// neither calls nor prepares a handler that an object lacks: the per-frame, touch, leave-board and
// draw phases pass only over the objects that have that handler, so a kind's handler set is fixed
// when the object is made (make_object() fills it in). Countdowns and motion concern every object,
// but the two phases pass only over the objects that have a countdown running or are moving: a
// write to those fields tells the engine (object.h), which brings the object into the phase's list
// at its place in the frame order, during the phase too, so that the handlers run exactly as in a
// pass over every object. Pictures concern every object.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets.h"
#include "platform/draw.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/services.h"

namespace fr {

struct View {
  double x = 0, y = 0, w = 1024, h = 768;
};

constexpr double kBoardW = 1024;
constexpr double kBoardH = 768;

// Makes an object of one kind; the engine fills name, position and tag.
using ObjectFactory = std::function<std::unique_ptr<Object>()>;

// The kinds of board object by name. Each has an id (the caller's small integer, which the engine
// gives every object of the kind), a factory (none: a plain picture object), the picture it shows
// when that differs from its name, and its rank: its place in the frame order, in which the
// objects' input, per-frame and draw handlers run (lower first). Names of no kind run last.
class KindRegistry {
 public:
  static constexpr int kUnknownRank = std::numeric_limits<int>::max();
  struct Kind {
    int id = -1;
    ObjectFactory make;
    std::string_view picture;
    int rank = kUnknownRank;
  };
  void add(std::string_view name, Kind kind);
  const Kind* find(std::string_view name) const;
  // The registered name equal to `name` (it lives as long as the program), or empty.
  std::string_view name_of(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, Kind> kinds_;
};

class Engine {
 public:
  // The services that were not given (null) are filled in with the engine's quiet stand-ins.
  Engine(Machine& m, const Assets& assets, Services& services);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Objects
  // Creates an object of the named kind (a plain picture object when no kind is registered) and
  // runs its creation handler. tag < 0 numbers it among its name's instances.
  Object& spawn(std::string_view name, double x, double y, int tag = -1);
  // The same with an object made by the caller (tests, and kinds made with arguments).
  Object& adopt(std::unique_ptr<Object> obj, std::string_view name, double x, double y,
                int tag = -1, std::string_view picture = {});
  void remove(Object& o);
  Object* find(std::string_view name, int tag = -1);  // tag -1: the first live instance
  const Object* find(std::string_view name, int tag = -1) const;
  int count(std::string_view name) const;
  template <class F>
  void for_each(F&& f) {
    for (Object* o : order_)
      if (!o->removed) f(*o);
  }
  // The same, with the objects created during the current phase (they join the order at its end).
  template <class F>
  void for_each_with_new(F&& f) const {
    for (const Object* o : order_)
      if (!o->removed) f(*o);
    for (const Object* o : born_)
      if (!o->removed) f(*o);
  }

  // Each live instance of a name, in frame order, then those made during the current phase.
  template <class F>
  void for_each_named(std::string_view name, F&& f) {
    if (const std::vector<Object*>* list = instances_of(name))
      for (Object* o : *list)
        if (!o->removed) f(*o);
    for (Object* o : born_)
      if (!o->removed && o->name == name) f(*o);
  }

  // The phases of a frame, in the order they must run; the game's frame (board/frame.h) runs them
  // with its steps in between.
  void begin_frame(const InputState& in);     // the input snapshot and its presses and releases
  void deliver_input();                       // 1
  void run_countdowns();                      // 2
  void begin_frame_handlers();                // 3, in parts:
  void run_frame_handlers_through(int rank);  // the next objects' handlers, up to this rank
  void end_frame_handlers();                  // the rest; the objects born meanwhile join
  void run_motion();                          // 4
  void run_touches();                         // 5
  void run_leave_board();                     // 6
  void end_frame();                           // 7, 8: removals, animation, drawing
  long frame() const { return frame_; }
  // The objects the touch pass goes over, in its order (removed ones stay until the frame ends).
  const std::vector<Object*>& touchers() const { return with_touch_; }

  // Input as seen in this frame
  const InputState& input() const { return input_; }
  bool pressed(MouseButton b) const { return pressed_[static_cast<std::size_t>(b)]; }
  bool released(MouseButton b) const { return released_[static_cast<std::size_t>(b)]; }
  // Inline: the buttons ask every frame.
  bool pointer_over(const Object& o) const { return contains(o, input_.mouse_x, input_.mouse_y); }
  bool contains(const Object& o, double px, double py) const {
    if (o.picture == kNoPicture) return false;
    const PictureInfo& p = assets_.pictures[static_cast<std::size_t>(o.picture)];
    return std::fabs(px - o.x) <= p.w / 2 && std::fabs(py - o.y) <= p.h / 2;
  }
  bool touching(const Object& a, const Object& b) const;

  // Motion
  void move_towards(Object& o, double tx, double ty, double speed);
  void start_path(Object& o, int path_number, double speed, bool loop);
  void stop_motion(Object& o);

  // Pictures
  void set_picture(Object& o, PictureId p);
  int frame_count(const Object& o) const;

  // Sounds: the engine keeps is-playing itself from each sound's length.
  void play(SoundId id);
  void stop(SoundId id);
  bool is_playing(SoundId id) const;

  View view;
  DrawList& draw() { return draw_; }
  const DrawList& draw() const { return draw_; }
  // The kinds that spawn() makes by name; until they are given, every name is a plain picture
  // object of no kind. Given before the first object is made (the board does, board/board.h).
  void use_kinds(const KindRegistry& kinds) { kinds_ = &kinds; }
  const KindRegistry& kinds() const { return *kinds_; }
  const Assets& assets() const { return assets_; }

  // Headless: no drawing pass (no draw list, no picture animation, no draw handlers). For the
  // simulator, whose rounds need no picture; nothing the rules decide reads what it skips.
  bool headless = false;

  void request_exit() { exit_requested_ = true; }
  bool exit_requested() const { return exit_requested_; }

 private:
  void merge_born();
  friend class Object;  // Object::wake()
  // Brings the objects written to since the last look into the countdown and motion lists. During
  // a pass over one of them, *at is the pass's place in it, kept on the same object.
  void absorb_woken(std::vector<Object*>* list = nullptr, std::size_t* at = nullptr);
  static bool counting(const Object& o);  // a countdown is running
  static bool moving(const Object& o);
  static bool frame_order(const Object* a, const Object* b);
  static std::size_t join(std::vector<Object*>& list, Object* o);  // in frame order; its index
  // The id of a name, made on first sight; instances_ holds each id's objects in frame order.
  int intern(std::string_view name);
  const std::vector<Object*>* instances_of(std::string_view name) const;
  void advance_motion(Object& o);
  // The length of a path's segment from point i to i + 1, worked out once per path.
  double segment_length(const PathInfo& path, std::size_t i) const;
  void sort_draw_order();
  template <class F>
  void each_live(const std::vector<Object*>& list, F&& f);

  Machine& m_;
  const Assets& assets_;
  const KindRegistry* kinds_;
  Services& services_;
  CancelPrompter cancel_prompter_;
  SilentSound silent_sound_;
  NoWindow no_window_;
  BannerLayer banner_;

  std::vector<std::unique_ptr<Object>> owned_;
  std::vector<Object*> order_;  // frame order
  std::vector<Object*> born_;   // created during the current phase
  // The objects of order_ that have a phase's handler, in frame order: the phases pass over
  // these only.
  std::vector<Object*> with_frame_, with_touch_, with_leave_, with_draw_;
  // The objects of order_ that may have a countdown running, and that may be moving, in frame
  // order (those that stopped leave at the end of the frame); the objects written to since the
  // lists were last brought up to date.
  std::vector<Object*> counting_, moving_, woken_;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> name_ids_;
  std::vector<std::vector<Object*>> instances_;
  long next_serial_ = 0;
  bool any_removed_ = false;
  bool in_phase_ = false;
  std::size_t next_frame_handler_ = 0;

  InputState input_;
  InputState previous_;
  std::array<bool, kMouseButtons> pressed_{};
  std::array<bool, kMouseButtons> released_{};

  std::vector<std::vector<double>> segment_lengths_;  // per path of assets_.paths
  std::vector<long> sound_until_;  // frame (exclusive) until which each sound plays
  DrawList draw_;
  std::vector<Object*> draw_order_;
  std::vector<int> draw_depths_;  // each drawn object's depth when the order was last sorted
  bool draw_dirty_ = true;
  long frame_ = 0;
  bool exit_requested_ = false;
};

}  // namespace fr
