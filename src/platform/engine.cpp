#include "platform/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fr {

namespace {
const KindRegistry& no_kinds() {
  static const KindRegistry none;
  return none;
}
}  // namespace

void KindRegistry::add(std::string_view name, Kind kind) { kinds_[name] = std::move(kind); }

const KindRegistry::Kind* KindRegistry::find(std::string_view name) const {
  auto it = kinds_.find(name);
  return it == kinds_.end() ? nullptr : &it->second;
}

std::string_view KindRegistry::name_of(std::string_view name) const {
  auto it = kinds_.find(name);
  return it == kinds_.end() ? std::string_view{} : it->first;
}

Engine::Engine(Machine& m, const Assets& assets, Services& services)
    : m_(m),
      assets_(assets),
      kinds_(&no_kinds()),
      services_(services),
      sound_until_(assets.sounds.size(), 0) {
  if (!services.prompter) services.prompter = &cancel_prompter_;
  if (!services.sound) services.sound = &silent_sound_;
  if (!services.window) services.window = &no_window_;
  if (!services.ads) services.ads = &banner_;
  for (const PathInfo& path : assets.paths) {
    std::vector<double>& lengths = segment_lengths_.emplace_back();
    for (std::size_t i = 0; i + 1 < path.points.size(); ++i) {
      const Point a = path.points[i], b = path.points[i + 1];
      lengths.push_back(std::hypot(b.x - a.x, b.y - a.y));
    }
  }
}

double Engine::segment_length(const PathInfo& path, std::size_t i) const {
  // A path from elsewhere (or tables filled after the engine was made) is measured each time.
  const PathInfo* const first = assets_.paths.data();
  if (&path >= first && &path < first + assets_.paths.size()) {
    const auto k = static_cast<std::size_t>(&path - first);
    if (k < segment_lengths_.size() && i < segment_lengths_[k].size())
      return segment_lengths_[k][i];
  }
  const Point a = path.points[i], b = path.points[i + 1];
  return std::hypot(b.x - a.x, b.y - a.y);
}

Engine::~Engine() = default;

Object& Engine::spawn(std::string_view name, double x, double y, int tag) {
  const KindRegistry::Kind* kind = kinds_->find(name);
  std::unique_ptr<Object> obj = kind && kind->make ? kind->make() : nullptr;
  if (!obj) obj = make_object<Object>();  // a name of no kind, or a kind of plain objects
  return adopt(std::move(obj), name, x, y, tag, kind ? kind->picture : std::string_view{});
}

Object& Engine::adopt(std::unique_ptr<Object> obj, std::string_view name, double x, double y,
                      int tag, std::string_view picture) {
  Object& o = *obj;
  o.name = name;
  o.x = x;
  o.y = y;
  const KindRegistry::Kind* kind = kinds_->find(name);
  o.rank_ = kind ? kind->rank : KindRegistry::kUnknownRank;
  o.kind_id_ = kind ? kind->id : -1;
  o.serial_ = next_serial_++;
  o.tag = tag >= 0 ? tag : count(name);
  o.name_id_ = intern(name);
  o.engine_ = this;
  if (o.picture == kNoPicture) o.picture = assets_.picture(!picture.empty() ? picture : name);
  owned_.push_back(std::move(obj));
  born_.push_back(&o);
  if (services_.events) services_.events->created(name);
  o.on_create(m_);
  if (!in_phase_) merge_born();
  return o;
}

bool Engine::frame_order(const Object* a, const Object* b) {
  return a->rank_ != b->rank_ ? a->rank_ < b->rank_ : a->serial_ < b->serial_;
}

std::size_t Engine::join(std::vector<Object*>& list, Object* o) {
  auto pos = std::upper_bound(list.begin(), list.end(), o, frame_order);
  return static_cast<std::size_t>(list.insert(pos, o) - list.begin());
}

bool Engine::counting(const Object& o) {
  for (int c : o.countdown.v_)
    if (c > 0) return true;
  return false;
}

bool Engine::moving(const Object& o) { return o.speed.v_ != 0 || o.hspeed.v_ != 0 || o.on_path.v_; }

void Object::wake() {
  woken_ = true;
  engine_->woken_.push_back(this);
}

void Engine::absorb_woken(std::vector<Object*>* list, std::size_t* at) {
  // A handler may write to more objects while this runs: woken_ is read by index.
  for (std::size_t i = 0; i < woken_.size(); ++i) {
    Object* o = woken_[i];
    o->woken_ = false;
    // An object born in this phase is looked at when it joins the order.
    if (o->removed || !o->placed_) continue;
    auto bring = [&](std::vector<Object*>& into, bool& in) {
      in = true;
      const std::size_t pos = join(into, o);
      if (&into == list && pos <= *at) ++*at;
    };
    if (!o->counting_ && counting(*o)) bring(counting_, o->counting_);
    if (!o->moving_ && moving(*o)) bring(moving_, o->moving_);
  }
  woken_.clear();
}

void Engine::merge_born() {
  for (Object* o : born_) {
    join(order_, o);
    o->placed_ = true;
    if (counting(*o)) {
      o->counting_ = true;
      join(counting_, o);
    }
    if (moving(*o)) {
      o->moving_ = true;
      join(moving_, o);
    }
    if (o->handlers_ & kOnFrame) join(with_frame_, o);
    if (o->handlers_ & kOnTouch) join(with_touch_, o);
    if (o->handlers_ & kOnLeaveBoard) join(with_leave_, o);
    if (o->handlers_ & kOnDraw) join(with_draw_, o);
    instances_[static_cast<std::size_t>(o->name_id_)].push_back(o);
    draw_order_.push_back(o);
    draw_dirty_ = true;
  }
  born_.clear();
}

void Engine::remove(Object& o) {
  if (o.removed) return;
  o.removed = true;
  any_removed_ = true;
  if (services_.events) services_.events->removed(o.name);
}

int Engine::intern(std::string_view name) {
  auto it = name_ids_.find(name);
  if (it != name_ids_.end()) return it->second;
  const int id = static_cast<int>(instances_.size());
  name_ids_.emplace(std::string(name), id);
  instances_.emplace_back();
  return id;
}

const std::vector<Object*>* Engine::instances_of(std::string_view name) const {
  auto it = name_ids_.find(name);
  return it == name_ids_.end() ? nullptr : &instances_[static_cast<std::size_t>(it->second)];
}

Object* Engine::find(std::string_view name, int tag) {
  if (const std::vector<Object*>* list = instances_of(name))
    for (Object* o : *list)
      if (!o->removed && (tag < 0 || o->tag == tag)) return o;
  for (Object* o : born_)
    if (!o->removed && o->name == name && (tag < 0 || o->tag == tag)) return o;
  return nullptr;
}

const Object* Engine::find(std::string_view name, int tag) const {
  return const_cast<Engine*>(this)->find(name, tag);
}

int Engine::count(std::string_view name) const {
  int n = 0;
  if (const std::vector<Object*>* list = instances_of(name))
    for (const Object* o : *list)
      if (!o->removed) ++n;
  for (const Object* o : born_)
    if (!o->removed && o->name == name) ++n;
  return n;
}

bool Engine::touching(const Object& a, const Object& b) const {
  if (a.picture == kNoPicture || b.picture == kNoPicture) return false;
  const PictureInfo& pa = assets_.pictures[static_cast<std::size_t>(a.picture)];
  const PictureInfo& pb = assets_.pictures[static_cast<std::size_t>(b.picture)];
  return std::fabs(a.x - b.x) < (pa.w + pb.w) / 2 && std::fabs(a.y - b.y) < (pa.h + pb.h) / 2;
}

void Engine::move_towards(Object& o, double tx, double ty, double speed) {
  const double dx = tx - o.x, dy = ty - o.y;
  const double len = std::hypot(dx, dy);
  o.on_path = false;
  o.speed = speed;
  if (len > 0) {
    o.dir_x = dx / len;
    o.dir_y = dy / len;
  }
}

void Engine::start_path(Object& o, int path_number, double speed, bool loop) {
  const PathInfo* p = assets_.path(path_number);
  if (!p || p->points.size() < 2) return;
  o.speed = 0;
  o.on_path = true;
  o.ride = PathRide{p, speed, o.x - p->points[0].x, o.y - p->points[0].y, 0, 0, loop};
}

void Engine::stop_motion(Object& o) {
  o.speed = 0;
  o.hspeed = 0;
  o.on_path = false;
}

void Engine::set_picture(Object& o, PictureId p) {
  if (o.picture != p) {
    o.picture = p;
    o.frame = 0;
  }
}

int Engine::frame_count(const Object& o) const {
  if (o.picture == kNoPicture) return 0;
  return assets_.pictures[static_cast<std::size_t>(o.picture)].frames;
}

void Engine::play(SoundId id) {
  if (id < 0 || static_cast<std::size_t>(id) >= sound_until_.size()) return;
  sound_until_[static_cast<std::size_t>(id)] =
      frame_ + assets_.sounds[static_cast<std::size_t>(id)].frames;
  if (services_.sound) services_.sound->play(id);
  if (services_.events)
    services_.events->sound(assets_.sounds[static_cast<std::size_t>(id)].name, true);
}

void Engine::stop(SoundId id) {
  if (id < 0 || static_cast<std::size_t>(id) >= sound_until_.size()) return;
  const bool was = is_playing(id);
  sound_until_[static_cast<std::size_t>(id)] = 0;
  if (services_.sound) services_.sound->stop(id);
  if (was && services_.events)
    services_.events->sound(assets_.sounds[static_cast<std::size_t>(id)].name, false);
}

bool Engine::is_playing(SoundId id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= sound_until_.size()) return false;
  return frame_ < sound_until_[static_cast<std::size_t>(id)];
}

template <class F>
void Engine::each_live(const std::vector<Object*>& list, F&& f) {
  // Objects born in this phase wait in born_ and join at its end.
  // The list does not change until then, so its extent is read once.
  in_phase_ = true;
  Object* const* const begin = list.data();
  Object* const* const end = begin + list.size();
  for (Object* const* it = begin; it != end; ++it)
    if (!(*it)->removed) f(**it);
  in_phase_ = false;
  if (!born_.empty()) merge_born();
}

void Engine::advance_motion(Object& o) {
  if (o.speed != 0) {
    o.x += o.dir_x * o.speed;
    o.y += o.dir_y * o.speed;
  }
  o.x += o.hspeed;
  if (!o.on_path) return;
  PathRide& r = o.ride;
  const auto& pts = r.path->points;
  double left = r.speed;
  while (left > 0) {
    const double len = segment_length(*r.path, r.segment);
    if (r.along + left < len) {
      r.along += left;
      left = 0;
    } else {
      left -= len - r.along;
      r.along = 0;
      ++r.segment;
      if (r.segment + 1 >= pts.size()) {
        if (r.loop) {
          r.segment = 0;
          left = 0;  // start again from the beginning
        } else {
          o.on_path.v_ = false;
          o.x = pts.back().x + r.ox;
          o.y = pts.back().y + r.oy;
          o.on_path_end(m_);
          return;
        }
      }
    }
  }
  const Point a = pts[r.segment], b = pts[r.segment + 1];
  const double len = segment_length(*r.path, r.segment);
  const double t = len > 0 ? r.along / len : 0;
  o.x = a.x + (b.x - a.x) * t + r.ox;
  o.y = a.y + (b.y - a.y) * t + r.oy;
}

void Engine::begin_frame(const InputState& in) {
  previous_ = input_;
  input_ = in;
  for (int b = 0; b < kMouseButtons; ++b) {
    pressed_[static_cast<std::size_t>(b)] =
        in.buttons[static_cast<std::size_t>(b)] && !previous_.buttons[static_cast<std::size_t>(b)];
    released_[static_cast<std::size_t>(b)] =
        !in.buttons[static_cast<std::size_t>(b)] && previous_.buttons[static_cast<std::size_t>(b)];
  }
}

void Engine::deliver_input() {
  const InputState& in = input_;
  const bool left_pressed = pressed(MouseButton::left);
  const bool left_released = released(MouseButton::left);
  const bool left_held = in.button(MouseButton::left);
  const bool any_button = in.buttons[0] || in.buttons[1] || in.buttons[2];
  const bool any_key = in.keys.any();
  // The held keys in key order, found once: every object that wants keys gets them in that order.
  std::array<Key, kKeyCount> held{};
  std::size_t held_count = 0;
  if (any_key)
    for (int k = 0; k < kKeyCount; ++k)
      if (in.keys[static_cast<std::size_t>(k)]) held[held_count++] = static_cast<Key>(k);

  // 1. Input (a frame without any input has nothing to deliver)
  if (left_pressed || left_released || any_button || any_key)
    each_live(order_, [&](Object& o) {
      const unsigned h = o.handlers_;
      if (left_pressed) {
        if (h & kOnPressAnywhere) o.on_press_anywhere(m_);
        if ((h & kOnPress) && !o.removed && pointer_over(o)) o.on_press(m_);
      }
      if ((h & kOnHeld) && left_held && !o.removed && pointer_over(o)) o.on_held(m_);
      if (any_button && o.wants_mouse_buttons && (h & kOnMouseHeld))
        for (int b = 0; b < kMouseButtons && !o.removed; ++b)
          if (in.buttons[static_cast<std::size_t>(b)])
            o.on_mouse_held(m_, static_cast<MouseButton>(b));
      if (any_key && o.wants_keys && (h & kOnKeyHeld))
        for (std::size_t k = 0; k < held_count && !o.removed; ++k) o.on_key_held(m_, held[k]);
      if (left_released && !o.removed) {
        if ((h & kOnRelease) && pointer_over(o)) o.on_release(m_);
        if ((h & kOnReleaseAnywhere) && !o.removed) o.on_release_anywhere(m_);
      }
    });
}

void Engine::run_countdowns() {
  // 2. Countdowns (they run down on every object, with a handler or not: they are saved). A
  // handler that starts a countdown of an object later in the order has it run down in this pass,
  // as a pass over every object would.
  absorb_woken();
  in_phase_ = true;
  for (std::size_t i = 0; i < counting_.size(); ++i) {
    Object& o = *counting_[i];
    for (std::size_t c = 0; c < Countdowns::kCount && !o.removed; ++c) {
      int& left = o.countdown.v_[c];
      if (left > 0 && --left == 0) {
        left = -1;
        o.on_countdown(m_, static_cast<int>(c));
        if (!woken_.empty()) absorb_woken(&counting_, &i);
      }
    }
  }
  in_phase_ = false;
  if (!born_.empty()) merge_born();
}

// The per-frame handlers are one phase that the board's frame runs in parts, with its own steps
// between them: objects born meanwhile wait until the phase ends, as in every phase.
void Engine::begin_frame_handlers() {
  in_phase_ = true;
  next_frame_handler_ = 0;
}

void Engine::run_frame_handlers_through(int rank) {
  // The list does not change until the phase ends (the born wait), so indexes stay valid.
  const std::size_t n = with_frame_.size();
  Object* const* const list = with_frame_.data();
  std::size_t i = next_frame_handler_;
  for (; i < n && list[i]->rank_ <= rank; ++i)
    if (!list[i]->removed) list[i]->on_frame(m_);
  next_frame_handler_ = i;
}

void Engine::end_frame_handlers() {
  run_frame_handlers_through(std::numeric_limits<int>::max());
  in_phase_ = false;
  if (!born_.empty()) merge_born();
}

void Engine::run_motion() {
  // 4. Motion, over the moving objects only; a path's end handler may set others moving.
  absorb_woken();
  in_phase_ = true;
  for (std::size_t i = 0; i < moving_.size(); ++i) {
    Object& o = *moving_[i];
    if (o.removed || !moving(o)) continue;
    advance_motion(o);
    if (!woken_.empty()) absorb_woken(&moving_, &i);
  }
  in_phase_ = false;
  if (!born_.empty()) merge_born();
}

void Engine::run_touches() {
  // 5. Touches. Each toucher's target names are resolved to name ids once (again only when a
  // target changes); the pair test is the one of touching(), with the toucher's size read once.
  each_live(with_touch_, [&](Object& o) {
    if (o.touch_targets[0].empty() || o.picture == kNoPicture) return;
    const PictureInfo* po = &assets_.pictures[static_cast<std::size_t>(o.picture)];
    for (std::size_t t = 0; t < o.touch_targets.size(); ++t) {
      const std::string_view target = o.touch_targets[t];
      std::string_view& seen = o.touch_ids_for_[t];
      if (seen.data() != target.data() || seen.size() != target.size()) {
        o.touch_ids_[t] = target.empty() ? -1 : intern(target);
        seen = target;
      }
      if (o.touch_ids_[t] < 0) continue;
      const auto id = static_cast<std::size_t>(o.touch_ids_[t]);
      // A handler that makes an object of a new name may grow instances_: re-read after one.
      const std::vector<Object*>* list = &instances_[id];
      for (std::size_t i = 0; i < list->size(); ++i) {
        Object* other = (*list)[i];
        if (other == &o || other->removed || other->picture == kNoPicture) continue;
        const PictureInfo& pb = assets_.pictures[static_cast<std::size_t>(other->picture)];
        if (std::fabs(o.x - other->x) < (po->w + pb.w) / 2 &&
            std::fabs(o.y - other->y) < (po->h + pb.h) / 2) {
          o.on_touch(m_, *other);
          if (o.removed || o.picture == kNoPicture) return;
          po = &assets_.pictures[static_cast<std::size_t>(o.picture)];
          list = &instances_[id];
        }
      }
    }
  });
}

void Engine::run_leave_board() {
  // 6. Leaving the board
  each_live(with_leave_, [&](Object& o) {
    if (o.picture == kNoPicture) return;
    // Most objects stand still: the answer is kept until the place or the picture changes.
    if (o.x != o.edge_x_ || o.y != o.edge_y_ || o.picture != o.edge_picture_) {
      const PictureInfo& p = assets_.pictures[static_cast<std::size_t>(o.picture)];
      o.outside_ = o.x + p.w / 2 < 0 || o.x - p.w / 2 > kBoardW || o.y + p.h / 2 < 0 ||
                   o.y - p.h / 2 > kBoardH;
      o.edge_x_ = o.x;
      o.edge_y_ = o.y;
      o.edge_picture_ = o.picture;
    }
    if (o.outside_) o.on_leave_board(m_);
  });
}

void Engine::end_frame() {
  // 7. Removal, and the frame animation of what stays (in the drawing pass below: one pass over
  // the objects instead of two).
  // The objects whose countdowns have all run out, or that stopped, leave those lists until a
  // write brings them back.
  std::erase_if(counting_, [](Object* o) { return o->removed || !(o->counting_ = counting(*o)); });
  std::erase_if(moving_, [](Object* o) { return o->removed || !(o->moving_ = moving(*o)); });
  if (any_removed_) {
    auto gone = [](const Object* o) { return o->removed; };
    std::erase_if(woken_, gone);
    std::erase_if(order_, gone);
    std::erase_if(with_frame_, gone);
    std::erase_if(with_touch_, gone);
    std::erase_if(with_leave_, gone);
    std::erase_if(with_draw_, gone);
    for (std::vector<Object*>& list : instances_)
      std::erase_if(list, [](const Object* o) { return o->removed; });
    std::erase_if(draw_order_, [](const Object* o) { return o->removed; });
    draw_dirty_ = true;
    std::erase_if(owned_, [](const std::unique_ptr<Object>& o) { return o->removed; });
    any_removed_ = false;
  }

  // 8. Drawing. The draw order changes only when objects come or go or a depth changes; then it is
  // nearly sorted, and insertion sort is linear. A changed depth shows while the pictures are
  // listed in the old order: they are then listed again, sorted (the frames already advanced).
  if (headless) {
    ++frame_;
    return;
  }
  draw_.clear();
  if (draw_dirty_) sort_draw_order();
  bool depth_changed = false;
  const std::size_t drawn = draw_order_.size();
  Object* const* const order = draw_order_.data();
  const int* const depths = draw_depths_.data();
  for (std::size_t i = 0; i < drawn; ++i) {
    Object* o = order[i];
    if (o->depth != depths[i]) depth_changed = true;
    if (o->picture == kNoPicture) continue;
    if (o->animate) {
      const int n = assets_.pictures[static_cast<std::size_t>(o->picture)].frames;
      if (n > 1) o->frame = (o->frame + 1) % n;
    }
    if (o->visible) draw_.picture(o->picture, o->frame, o->x, o->y);
  }
  if (depth_changed) {
    draw_.clear();
    sort_draw_order();
    for (const Object* o : draw_order_)
      if (o->picture != kNoPicture && o->visible) draw_.picture(o->picture, o->frame, o->x, o->y);
  }
  each_live(with_draw_, [&](Object& o) { o.on_draw(m_); });

  ++frame_;
}

void Engine::sort_draw_order() {
  auto before = [](const Object* a, const Object* b) {
    return a->depth != b->depth ? a->depth < b->depth : a->serial_ < b->serial_;
  };
  for (std::size_t i = 1; i < draw_order_.size(); ++i) {
    Object* o = draw_order_[i];
    std::size_t j = i;
    while (j > 0 && before(o, draw_order_[j - 1])) {
      draw_order_[j] = draw_order_[j - 1];
      --j;
    }
    draw_order_[j] = o;
  }
  draw_depths_.resize(draw_order_.size());
  for (std::size_t i = 0; i < draw_order_.size(); ++i) draw_depths_[i] = draw_order_[i]->depth;
  draw_dirty_ = false;
}

}  // namespace fr
