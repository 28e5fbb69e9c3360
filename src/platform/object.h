#pragma once
// A board object: a position, a picture, motion, countdowns, and handlers that the engine calls.
// Every handler does nothing unless a kind overrides it.

#include <array>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/assets.h"
#include "platform/input.h"

namespace fr {

struct Machine;
class Engine;

struct PathRide {
  const PathInfo* path = nullptr;
  double speed = 0;
  double ox = 0, oy = 0;    // offset: the path is laid relative to the start point
  std::size_t segment = 0;  // current segment (points[segment] to points[segment + 1])
  double along = 0;         // distance covered on the current segment
  bool loop = false;        // start again from the beginning at the end
};

// One bit per handler, for Object::handlers.
enum Handler : unsigned {
  kOnFrame = 1u << 0,
  kOnDraw = 1u << 1,
  kOnCountdown = 1u << 2,
  kOnPress = 1u << 3,
  kOnHeld = 1u << 4,
  kOnRelease = 1u << 5,
  kOnPressAnywhere = 1u << 6,
  kOnReleaseAnywhere = 1u << 7,
  kOnMouseHeld = 1u << 8,
  kOnKeyHeld = 1u << 9,
  kOnTouch = 1u << 10,
  kOnLeaveBoard = 1u << 11,
  kOnPathEnd = 1u << 12,
  kAllHandlers = (1u << 13) - 1,
};

class Object;

// A field of an object that the countdown or motion phase reads. The engine passes in those phases
// only over the objects that have a countdown running or are moving, so every write to such a
// field tells it to look at the object again (Object::touched()); reads cost nothing.
template <class T>
class Watched {
 public:
  explicit Watched(Object* owner) : owner_(owner) {}
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched& other) { return *this = other.v_; }
  inline Watched& operator=(T v);
  operator T() const { return v_; }

 private:
  friend class Engine;
  T v_{};
  Object* owner_;
};

// The countdowns of an object, in frames; -1 when not running. Indexing a non-const object counts
// as a write.
class Countdowns {
 public:
  static constexpr std::size_t kCount = 4;
  using Values = std::array<int, kCount>;
  explicit Countdowns(Object* owner) : owner_(owner) {}
  Countdowns(const Countdowns&) = delete;
  Countdowns& operator=(const Countdowns& other) { return *this = other.v_; }
  inline Countdowns& operator=(const Values& v);
  inline int& operator[](std::size_t i);
  int operator[](std::size_t i) const { return v_[i]; }
  static constexpr std::size_t size() { return kCount; }
  Values::const_iterator begin() const { return v_.begin(); }
  Values::const_iterator end() const { return v_.end(); }
  operator const Values&() const { return v_; }
  friend bool operator==(const Countdowns& a, const Countdowns& b) { return a.v_ == b.v_; }

 private:
  friend class Engine;
  Values v_{-1, -1, -1, -1};
  Object* owner_;
};

class Object {
 public:
  static constexpr int kCountdowns = static_cast<int>(Countdowns::kCount);

  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Identity
  std::string_view name;  // the board name (a literal)
  int tag = 0;            // instance number for NAME#K; lamps use their square
  bool removed = false;
  // The id its kind was registered with (KindRegistry::add); -1 for a name of no kind.
  int kind_id() const { return kind_id_; }

  // Position and picture
  double x = 0, y = 0;
  PictureId picture = kNoPicture;
  int frame = 0;
  bool animate = true;  // advance the frame by one every frame
  bool visible = true;
  int depth = 0;  // larger is drawn later (on top)

  // Motion. A write to speed, hspeed or on_path tells the engine (see Watched).
  Watched<double> speed{this};  // straight-line motion along (dir_x, dir_y)
  double dir_x = 0, dir_y = 0;
  Watched<double> hspeed{this};  // horizontal speed, added every frame
  Watched<bool> on_path{this};
  PathRide ride;

  // Countdowns in frames; -1 when not running.
  Countdowns countdown{this};

  // Names of the objects whose touch this object reacts to.
  std::array<std::string_view, 2> touch_targets{};

  // Handlers
  virtual void on_create(Machine&) {}
  virtual void on_frame(Machine&) {}
  virtual void on_draw(Machine&) {}
  virtual void on_countdown(Machine&, int /*which*/) {}
  virtual void on_press(Machine&) {}    // left button pressed over this object
  virtual void on_held(Machine&) {}     // left button held over this object, every frame
  virtual void on_release(Machine&) {}  // left button released over this object
  virtual void on_press_anywhere(Machine&) {}
  virtual void on_release_anywhere(Machine&) {}
  virtual void on_mouse_held(Machine&, MouseButton) {}  // any button held, anywhere, every frame
  virtual void on_key_held(Machine&, Key) {}            // every frame while the key is down
  virtual void on_touch(Machine&, Object& /*other*/) {}
  virtual void on_leave_board(Machine&) {}
  virtual void on_path_end(Machine&) {}

  // Which input handlers this kind has, so that the engine calls only those.
  bool wants_keys = false;
  bool wants_mouse_buttons = false;

  // The handlers (Handler bits) that this object's kind overrides: the engine passes over an
  // object only in the phases whose handler it has (countdowns, motion and pictures excepted,
  // which every object has). make_object() works the set out from the kind; an object made any
  // other way counts as having every handler, which is always right, only slower.
  unsigned handlers() const { return handlers_; }

 private:
  friend class Engine;
  template <class T, class... Args>
  friend std::unique_ptr<T> make_object(Args&&... args);

  // The engine's own bookkeeping: the place in the frame order, the ids of the object's name and
  // of its touch targets' names (with the names they were taken for), so that no frame compares
  // names, and whether the picture lies wholly outside the board, as last worked out for this
  // place.
  int rank_ = 0;
  int kind_id_ = -1;
  long serial_ = 0;
  int name_id_ = -1;
  std::array<int, 2> touch_ids_{-1, -1};
  std::array<std::string_view, 2> touch_ids_for_{};
  double edge_x_ = std::numeric_limits<double>::quiet_NaN(), edge_y_ = 0;
  PictureId edge_picture_ = kNoPicture;
  bool outside_ = false;
  unsigned handlers_ = kAllHandlers;
  // The engine that owns the object, told of writes to its countdowns and motion; whether the
  // object waits in its list of those, and whether it is in the countdown and motion phases'
  // lists.
  Engine* engine_ = nullptr;
  bool woken_ = false;
  bool placed_ = false;  // in the frame order (an object born in a phase joins it at the end)
  bool counting_ = false;
  bool moving_ = false;

  template <class T>
  friend class Watched;
  friend class Countdowns;
  void touched() {
    if (!woken_ && engine_) wake();
  }
  void wake();  // engine.cpp
};

template <class T>
Watched<T>& Watched<T>::operator=(T v) {
  v_ = v;
  owner_->touched();
  return *this;
}

Countdowns& Countdowns::operator=(const Values& v) {
  v_ = v;
  owner_->touched();
  return *this;
}

int& Countdowns::operator[](std::size_t i) {
  owner_->touched();
  return v_[i];
}

// The handlers that kind T overrides: &T::on_frame names Object's member unless T (or a class
// between) declares its own.
template <class T>
constexpr unsigned handlers_of() {
  static_assert(std::is_base_of_v<Object, T>);
  unsigned h = 0;
  auto own = [&h](bool overridden, Handler bit) {
    if (overridden) h |= bit;
  };
  own(!std::is_same_v<decltype(&T::on_frame), decltype(&Object::on_frame)>, kOnFrame);
  own(!std::is_same_v<decltype(&T::on_draw), decltype(&Object::on_draw)>, kOnDraw);
  own(!std::is_same_v<decltype(&T::on_countdown), decltype(&Object::on_countdown)>, kOnCountdown);
  own(!std::is_same_v<decltype(&T::on_press), decltype(&Object::on_press)>, kOnPress);
  own(!std::is_same_v<decltype(&T::on_held), decltype(&Object::on_held)>, kOnHeld);
  own(!std::is_same_v<decltype(&T::on_release), decltype(&Object::on_release)>, kOnRelease);
  own(!std::is_same_v<decltype(&T::on_press_anywhere), decltype(&Object::on_press_anywhere)>,
      kOnPressAnywhere);
  own(!std::is_same_v<decltype(&T::on_release_anywhere), decltype(&Object::on_release_anywhere)>,
      kOnReleaseAnywhere);
  own(!std::is_same_v<decltype(&T::on_mouse_held), decltype(&Object::on_mouse_held)>, kOnMouseHeld);
  own(!std::is_same_v<decltype(&T::on_key_held), decltype(&Object::on_key_held)>, kOnKeyHeld);
  own(!std::is_same_v<decltype(&T::on_touch), decltype(&Object::on_touch)>, kOnTouch);
  own(!std::is_same_v<decltype(&T::on_leave_board), decltype(&Object::on_leave_board)>,
      kOnLeaveBoard);
  own(!std::is_same_v<decltype(&T::on_path_end), decltype(&Object::on_path_end)>, kOnPathEnd);
  return h;
}

// Makes an object of kind T with its handler set filled in; kinds are made with this.
template <class T, class... Args>
std::unique_ptr<T> make_object(Args&&... args) {
  auto o = std::make_unique<T>(std::forward<Args>(args)...);
  o->handlers_ = handlers_of<T>();
  return o;
}

}  // namespace fr
