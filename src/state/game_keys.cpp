/*
 * Tells what the game uses a key for, trying the square table's bet keys before the cases
 * generated from game_keys.def.
 */
#include "state/game_keys.h"

#include "platform/said.h"
#include "state/squares.h"

namespace fr {

std::optional<std::string_view> game_key_use(Key k) {
  for (const SquareInfo& sq : kSquareTable)
    if (sq.key == k) return W_("a bet key");
  switch (k) {
#define GAME_KEY(key, use) \
  case Key::key:           \
    return use;
#include "state/game_keys.def"
#undef GAME_KEY
    default:
      return std::nullopt;
  }
}

}  // namespace fr
