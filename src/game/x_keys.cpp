/*
 * Ties the game's keys to the key codes of the window's X display and reads their moves and held
 * state through those codes. open builds the table codes_ and keeps the display; move and held
 * look keys up in that table, and report nothing until open has succeeded. move works on the X
 * event that SDL wraps in a window-system event, while held asks the server itself.
 */
#include "game/x_keys.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

namespace fr::sdl {
namespace {

// The X key symbol of a key the encoder may use (the names of platform/input.h).
KeySym keysym_of(Key k) {
  const std::string name(key_name(k));
  // X key symbols of letters and digits equal their ASCII codes. Letters are turned to lower case,
  // the symbol of the unshifted key: "C" gives XK_a + 2, which is XK_c.
  if (name.size() == 1) return name[0] >= 'A' && name[0] <= 'Z' ? XK_a + (name[0] - 'A') : name[0];
  if (name.size() == 3 && name.starts_with("KP") && name[2] >= '0' && name[2] <= '9')
    return XK_KP_0 + (name[2] - '0');
  // The encoder's other keys (state/game_keys.h: the game reads none of them).
  static const struct {
    Key key;
    KeySym sym;
  } kOthers[] = {
      {Key::KPPlus, XK_KP_Add},
      {Key::KPMinus, XK_KP_Subtract},
      {Key::KPMultiply, XK_KP_Multiply},
      {Key::KPDivide, XK_KP_Divide},
      {Key::KPPeriod, XK_KP_Decimal},
      {Key::Insert, XK_Insert},
      {Key::Delete, XK_Delete},
      {Key::Home, XK_Home},
      {Key::End, XK_End},
      {Key::PageUp, XK_Prior},
      {Key::PageDown, XK_Next},
      {Key::Down, XK_Down},
      {Key::F12, XK_F12},
  };
  for (const auto& o : kOthers)
    if (o.key == k) return o.sym;
  return NoSymbol;
}

}  // namespace

bool XKeys::open(SDL_Window* window, const std::vector<Key>& keys) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo fails unless the caller has filled in the version first.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  Display* d = info.info.x11.display;
  for (Key k : keys) {
    const KeySym sym = keysym_of(k);
    if (sym == NoSymbol) continue;
    // The code is 0 when no key of the current keyboard layout gives the symbol; such a key is
    // left out and never reported.
    if (const KeyCode code = XKeysymToKeycode(d, sym)) codes_.push_back({k, code});
  }
  display_ = d;
  // Every X event also comes as a window-system event, the key events with their server times.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

std::optional<XKeys::Move> XKeys::move(const SDL_Event& e) const {
  if (!display_ || e.type != SDL_SYSWMEVENT || !e.syswm.msg ||
      e.syswm.msg->subsystem != SDL_SYSWM_X11)
    return std::nullopt;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type != KeyPress && x.type != KeyRelease) return std::nullopt;
  for (const Code& c : codes_)
    if (c.code == x.xkey.keycode)
      return Move{c.key, x.type == KeyPress, static_cast<std::uint32_t>(x.xkey.time)};
  return std::nullopt;
}

std::bitset<kKeyCount> XKeys::held() const {
  std::bitset<kKeyCount> down;
  if (!display_) return down;
  char map[32] = {};
  XQueryKeymap(static_cast<Display*>(display_), map);
  // The map holds one bit per key code, 32 bytes for 256 codes: code 38 is bit 6 of byte 4.
  for (const Code& c : codes_)
    if (map[c.code / 8] & (1 << (c.code % 8))) down.set(static_cast<std::size_t>(c.key));
  return down;
}

}  // namespace fr::sdl
