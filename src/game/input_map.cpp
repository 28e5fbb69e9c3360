/*
 * Turns SDL events into the key and button state that the machine's steps read. Presses take
 * effect at once, while releases are only marked as pending and applied by after_step, so even a
 * tap shorter than a step is seen by one step. The resync and release_all methods mark releases
 * the same way, for keys and buttons whose release event may not have come through.
 */
#include "game/input_map.h"

namespace fr::sdl {

// Maps by the key's place on the keyboard, not by the letter the layout gives it. The arithmetic
// needs Key's A to Z and D1 to D9 to be consecutive: scancode C is two past A and becomes Key::A +
// 2.
std::optional<Key> key_of(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return static_cast<Key>(static_cast<int>(Key::A) + (sc - SDL_SCANCODE_A));
  // SDL counts the digit row from 1 to 9, then 0.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return static_cast<Key>(static_cast<int>(Key::D1) + (sc - SDL_SCANCODE_1));
  if (sc == SDL_SCANCODE_0) return Key::D0;
  switch (sc) {
    case SDL_SCANCODE_RIGHT:
      return Key::Right;
    case SDL_SCANCODE_UP:
      return Key::Up;
    case SDL_SCANCODE_RETURN:
    // Two physical keys share one Key here, as with Ctrl below; resync counts it as down while
    // either is held.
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
// Goes by the symbol, since the key that carries ? differs between layouts. SDL's symbol ignores
// Shift, so on a US layout ? arrives as a slash with the Shift modifier.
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

// A new press also cancels a pending release, so press, release and press again within one step
// leaves the key or button held.
void InputCollector::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (auto b = button_of(e.button.button)) {
        const auto i = static_cast<std::size_t>(*b);
        state_.buttons[i] = true;
        up_pending_[i] = false;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (auto b = button_of(e.button.button)) up_pending_[static_cast<std::size_t>(*b)] = true;
      break;
    case SDL_KEYDOWN:
      // Auto-repeat says nothing new: the key is already down.
      if (e.key.repeat) break;
      if (auto k = question_of(e.key.keysym)) {
        state_.keys[static_cast<std::size_t>(*k)] = true;
        key_up_pending_[static_cast<std::size_t>(*k)] = false;
      }
      // Not an else: where ? shares a key with a letter or digit, one press sets both.
      if (auto k = key_of(e.key.keysym.scancode)) {
        const auto i = static_cast<std::size_t>(*k);
        state_.keys[i] = true;
        key_up_pending_[i] = false;
      }
      break;
    case SDL_KEYUP:
      // '?' lies on different keys in different layouts: let it go with its key, whatever Shift
      if (e.key.keysym.sym == SDLK_QUESTION || e.key.keysym.sym == SDLK_SLASH)
        key_up_pending_[static_cast<std::size_t>(Key::Question)] = true;
      if (auto k = key_of(e.key.keysym.scancode))
        key_up_pending_[static_cast<std::size_t>(*k)] = true;
      break;
    case SDL_WINDOWEVENT:
      // With the focus gone, later releases may go to another window, and a held key would stay
      // down.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) release_all();
      break;
    default:
      break;
  }
}

// Call once per step, after the last reader has taken its snapshot; an earlier call would hide
// short taps.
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

// Compares the state with what SDL reports as held now, as after a prompt that took the events
// itself. It only marks releases: a key that went down meanwhile is not added, so it cannot act on
// the board. key_of never yields Question, so a held ? is let go as well.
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
  // The masks are in the order of the button indices: left, middle, right.
  const Uint32 masks[kMouseButtons] = {SDL_BUTTON_LMASK, SDL_BUTTON_MMASK, SDL_BUTTON_RMASK};
  for (std::size_t i = 0; i < up_pending_.size(); ++i)
    if (state_.buttons[i] && !(mb & masks[i])) up_pending_[i] = true;
}

// Marks only what is down; the state itself changes at the next after_step.
void InputCollector::release_all() {
  for (std::size_t i = 0; i < up_pending_.size(); ++i)
    if (state_.buttons[i]) up_pending_[i] = true;
  for (std::size_t i = 0; i < key_up_pending_.size(); ++i)
    if (state_.keys[i]) key_up_pending_[i] = true;
}

}  // namespace fr::sdl
