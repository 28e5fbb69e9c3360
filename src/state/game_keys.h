#pragma once
// The keys the game itself reads (game_keys.def and the square table's bet keys), so that a
// cabinet input is never put on one of them: a coin on a bet key would also bet.

#include <optional>
#include <string_view>

#include "platform/input.h"

namespace fr {

// The keys left for a cabinet's encoder, as the settings name them (a test holds it to the table).
constexpr std::string_view kEncoderKeyNames =
    "\"0\" to \"9\", \"KP0\" to \"KP9\", \"KPPlus\", \"KPMinus\", \"KPMultiply\", \"KPDivide\", "
    "\"KPPeriod\", \"Insert\", \"Delete\", \"Home\", \"End\", \"PageUp\", \"PageDown\", \"Down\", "
    "\"F12\"";

// What the game does with the key; nullopt when it reads it nowhere.
std::optional<std::string_view> game_key_use(Key k);

}  // namespace fr
