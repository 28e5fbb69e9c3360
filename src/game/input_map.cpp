/*
 * Turns SDL events into the input state that each machine step reads. Ordinary keys and buttons
 * are held levels: handle sets them on a press but only marks a release, take copies the state out
 * for the step, and after_step then carries the releases out. Cabinet keys are also recorded as
 * timed edges, from the X server's events when that connection is open and from SDL's otherwise,
 * and take hands each edge over once. When focus changes or the cabinet set is replaced, reconcile
 * compares the recorded cabinet keys with those really held and adds the missing edges.
 */
#include "game/input_map.h"

namespace fr::sdl {

// Goes by scancode, the key's place on the keyboard, so the layout doesn't matter. The ranges are
// mapped by offset (C is Key::A + 2), which needs Key's letters, D1 to D9 and KP1 to KP9 to stay
// consecutive and in SDL's order.
std::optional<Key> key_of(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
  // SDL counts the digit row from 1 to 9, then 0.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return static_cast<Key>(static_cast<int>(Key::D1) + (sc - SDL_SCANCODE_1));
  if (sc == SDL_SCANCODE_0) return Key::D0;
  // The keypad likewise, whatever Num Lock says.
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
    return static_cast<Key>(static_cast<int>(Key::KP1) + (sc - SDL_SCANCODE_KP_1));
  static constexpr struct {
    SDL_Scancode sc;
    Key key;
  } kEncoderKeys[] = {
      {SDL_SCANCODE_KP_0, Key::KP0},           {SDL_SCANCODE_KP_PLUS, Key::KPPlus},
      {SDL_SCANCODE_KP_MINUS, Key::KPMinus},   {SDL_SCANCODE_KP_MULTIPLY, Key::KPMultiply},
      {SDL_SCANCODE_KP_DIVIDE, Key::KPDivide}, {SDL_SCANCODE_KP_PERIOD, Key::KPPeriod},
      {SDL_SCANCODE_INSERT, Key::Insert},      {SDL_SCANCODE_DELETE, Key::Delete},
      {SDL_SCANCODE_HOME, Key::Home},          {SDL_SCANCODE_END, Key::End},
      {SDL_SCANCODE_PAGEUP, Key::PageUp},      {SDL_SCANCODE_PAGEDOWN, Key::PageDown},
  };
  for (const auto& k : kEncoderKeys)
    if (k.sc == sc) return k.key;
  switch (sc) {
    case SDL_SCANCODE_RIGHT:
      return Key::Right;
    case SDL_SCANCODE_UP:
      return Key::Up;
    // Both Enter keys give one Key, as both Ctrl keys do below, so the game can't tell them apart.
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return Key::Enter;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
      return Key::Ctrl;
    case SDL_SCANCODE_F1:
      return Key::F1;
    case SDL_SCANCODE_F6:
      return Key::F6;
    case SDL_SCANCODE_F7:
      return Key::F7;
    case SDL_SCANCODE_ESCAPE:
      return Key::Escape;
    case SDL_SCANCODE_DOWN:
      return Key::Down;
    case SDL_SCANCODE_LEFT:
      return Key::Left;
    case SDL_SCANCODE_F2:
      return Key::F2;
    case SDL_SCANCODE_F3:
      return Key::F3;
    case SDL_SCANCODE_F4:
      return Key::F4;
    case SDL_SCANCODE_F5:
      return Key::F5;
    case SDL_SCANCODE_F8:
      return Key::F8;
    case SDL_SCANCODE_F9:
      return Key::F9;
    case SDL_SCANCODE_F10:
      return Key::F10;
    case SDL_SCANCODE_F11:
      return Key::F11;
    case SDL_SCANCODE_F12:
      return Key::F12;
    default:
      return std::nullopt;
  }
}

namespace {
// Goes by symbol, unlike key_of, because the place of '?' depends on the layout. SDL reports the
// symbol without Shift, hence the test for a shifted slash.
std::optional<Key> question_of(const SDL_Keysym& k) {
  if (k.sym == SDLK_QUESTION || (k.sym == SDLK_SLASH && (k.mod & KMOD_SHIFT))) return Key::Question;
  return std::nullopt;
}

std::optional<MouseButton> button_of(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT:
      return MouseButton::left;
    case SDL_BUTTON_MIDDLE:
      return MouseButton::middle;
    case SDL_BUTTON_RIGHT:
      return MouseButton::right;
    default:
      return std::nullopt;
  }
}
}  // namespace

// Replaces the whole set of cabinet keys. The closing reconcile records a press for a key that is
// already held, which would otherwise send no event until it is let go.
void InputCollector::set_cabinet_keys(const std::vector<Key>& keys, SDL_Window* window) {
  cabinet_.reset();
  for (Key k : keys) cabinet_.set(static_cast<std::size_t>(k));
  if (!keys.empty()) x_.open(window, keys);
  reconcile();
}

std::int64_t InputCollector::now_us() const {
  return static_cast<std::int64_t>(SDL_GetTicks64()) * 1000;
}

// SDL's stamps are the low 32 bits of its ticks.
std::int64_t InputCollector::from_ticks(Uint32 ms) const {
  // The unsigned subtraction gives the stamp's age even across a wrap: at tick 4294967301 (low
  // bits 5), a stamp of 4294967290 is 11 ms old and gives tick 4294967290. The stamp must not lie
  // ahead of the clock.
  const Uint64 now = SDL_GetTicks64();
  return static_cast<std::int64_t>(now - static_cast<Uint32>(static_cast<Uint32>(now) - ms)) * 1000;
}

std::int64_t InputCollector::from_server(std::uint32_t ms) {
  // Only a drop of more than half the 32-bit range counts as a wrap: 10 after 4294967290 does,
  // while a stamp slightly older than the last one does not.
  if (ms < last_server_ && last_server_ - ms > 0x80000000u) server_wraps_ += std::int64_t{1} << 32;
  last_server_ = ms;
  const std::int64_t server = server_wraps_ + ms;
  // The event was taken in after it happened: the least difference is the closest to the truth.
  const std::int64_t offset = static_cast<std::int64_t>(SDL_GetTicks64()) - server;
  // Server time 1000 taken in at tick 5003 gives an offset of 4003; 2000 at tick 6001 lowers it to
  // 4001, which later stamps then use. The result is never later than the current tick.
  if (!server_offset_ || offset < *server_offset_) server_offset_ = offset;
  return (server + *server_offset_) * 1000;
}

// Queues an edge only if it changes the recorded state, so one key's edges alternate between down
// and up even when events and reconcile report the same move.
void InputCollector::edge(Key k, bool down, std::int64_t at_us) {
  const auto i = static_cast<std::size_t>(k);
  if (cabinet_down_[i] == down) return;  // a key repeat, or a move already taken
  cabinet_down_[i] = down;
  state_.edges.push_back({k, down, at_us});
}

// Edges found here carry the present time, since the moment the key really moved is not known.
void InputCollector::reconcile() {
  if (cabinet_.none()) return;
  std::bitset<kKeyCount> held;
  if (x_.is_open()) {
    held = x_.held();
  } else {
    int n = 0;
    const Uint8* ks = SDL_GetKeyboardState(&n);
    for (int sc = 0; sc < n; ++sc)
      if (ks[sc])
        if (auto k = key_of(static_cast<SDL_Scancode>(sc))) held.set(static_cast<std::size_t>(*k));
  }
  const std::int64_t now = now_us();
  for (int i = 0; i < kKeyCount; ++i)
    if (cabinet_[static_cast<std::size_t>(i)])
      edge(static_cast<Key>(i), held[static_cast<std::size_t>(i)], now);
}

// Offers an event to the cabinet keys first; true means it was taken and the caller should pass it
// on no further. Window events are handled for their focus changes but still return false, so the
// caller sees them too.
bool InputCollector::take_cabinet_event(const SDL_Event& e) {
  if (e.type == SDL_WINDOWEVENT) {
    handle(e);
    return false;
  }
  if (x_.move(e)) {
    handle(e);
    return true;
  }
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
    if (auto k = key_of(e.key.keysym.scancode); k && is_cabinet(*k)) {
      handle(e);
      return true;
    }
  return false;
}

// Without focus the cabinet keys are looked up afresh at each call. Edges are cleared once copied,
// while held keys and buttons stay until after_step.
InputState InputCollector::take() {
  if (!focused_) reconcile();
  state_.time_us = now_us();
  InputState in = state_;
  state_.edges.clear();
  return in;
}

void InputCollector::handle(const SDL_Event& e) {
  if (const auto move = x_.move(e)) {
    // Where the server repeats a held key as a release and a press at one time, neither counts.
    auto& edges = state_.edges;
    const std::int64_t at = from_server(move->server_ms);
    if (move->down && !edges.empty() && edges.back().key == move->key && !edges.back().down &&
        edges.back().at_us == at) {
      edges.pop_back();
      // edge has already recorded the key as up, so dropping the queued release must also put it
      // back to down.
      cabinet_down_.set(static_cast<std::size_t>(move->key));
      return;
    }
    edge(move->key, move->down, at);
    return;
  }
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (auto b = button_of(e.button.button)) {
        const auto i = static_cast<std::size_t>(*b);
        state_.buttons[i] = true;
        // A new press cancels a release still waiting, so a quick second click within one step
        // reads as one long hold.
        up_pending_[i] = false;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      // Only marked here: a click that begins and ends between two steps must still be seen as
      // down by one of them.
      if (auto b = button_of(e.button.button)) up_pending_[static_cast<std::size_t>(*b)] = true;
      break;
    case SDL_KEYDOWN:
      if (e.key.repeat) break;
      // Not exclusive with the lookup below: one press may set both Question and the key at that
      // place.
      if (auto k = question_of(e.key.keysym)) {
        state_.keys[static_cast<std::size_t>(*k)] = true;
        key_up_pending_[static_cast<std::size_t>(*k)] = false;
      }
      if (auto k = key_of(e.key.keysym.scancode)) {
        const auto i = static_cast<std::size_t>(*k);
        state_.keys[i] = true;
        key_up_pending_[i] = false;
        // With the X connection open, its own event brings this move with the server's stamp, so
        // SDL's is left out.
        if (is_cabinet(*k) && !x_.is_open()) edge(*k, true, from_ticks(e.key.timestamp));
      }
      break;
    case SDL_KEYUP:
      // '?' lies on different keys in different layouts: let it go with its key, whatever Shift
      if (e.key.keysym.sym == SDLK_QUESTION || e.key.keysym.sym == SDLK_SLASH)
        key_up_pending_[static_cast<std::size_t>(Key::Question)] = true;
      if (auto k = key_of(e.key.keysym.scancode)) {
        key_up_pending_[static_cast<std::size_t>(*k)] = true;
        // Without the X server's events (another video driver), SDL's own: it lets go of every key
        // when the focus goes, so a door held then reads as closed until the focus comes back.
        if (is_cabinet(*k) && !x_.is_open()) edge(*k, false, from_ticks(e.key.timestamp));
      }
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Ordinary keys are let go because their releases may go to another window; cabinet keys
        // are set right by reconcile instead.
        release_all();
        focused_ = false;
        reconcile();
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        focused_ = true;
        reconcile();
      }
      break;
    default:
      break;
  }
}

// Must run after the step has used take's copy; run earlier, it would wipe out short presses
// before the machine saw them.
void InputCollector::after_step() {
  for (std::size_t i = 0; i < up_pending_.size(); ++i)
    if (up_pending_[i]) {
      state_.buttons[i] = false;
      up_pending_[i] = false;
    }
  for (std::size_t i = 0; i < key_up_pending_.size(); ++i)
    if (key_up_pending_[i]) {
      state_.keys[i] = false;
      key_up_pending_[i] = false;
    }
}

// Lets go of whatever is no longer physically down, for releases that never reached handle. It
// adds no presses and no cabinet edges. key_of never returns Question, so a held '?' is always let
// go.
void InputCollector::resync() {
  int n = 0;
  const Uint8* ks = SDL_GetKeyboardState(&n);
  std::array<bool, kKeyCount> down{};
  for (int sc = 0; sc < n; ++sc)
    if (ks[sc])
      if (auto k = key_of(static_cast<SDL_Scancode>(sc))) down[static_cast<std::size_t>(*k)] = true;
  for (std::size_t i = 0; i < down.size(); ++i)
    if (state_.keys[i] && !down[i]) key_up_pending_[i] = true;
  const Uint32 mb = SDL_GetMouseState(nullptr, nullptr);
  // The order must match MouseButton's values, as the same index is used for both.
  const Uint32 masks[kMouseButtons] = {SDL_BUTTON_LMASK, SDL_BUTTON_MMASK, SDL_BUTTON_RMASK};
  for (std::size_t i = 0; i < up_pending_.size(); ++i)
    if (state_.buttons[i] && !(mb & masks[i])) up_pending_[i] = true;
}

// Marks releases only, so the keys and buttons still read as held until the next after_step.
void InputCollector::release_all() {
  for (std::size_t i = 0; i < up_pending_.size(); ++i)
    if (state_.buttons[i]) up_pending_[i] = true;
  for (std::size_t i = 0; i < key_up_pending_.size(); ++i)
    if (state_.keys[i]) key_up_pending_[i] = true;
}

}  // namespace fr::sdl
