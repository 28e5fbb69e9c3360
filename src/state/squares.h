#pragma once
// The square table: the fixed geometry of the ring of 24 lamp squares, and its lookups.

#include <array>
#include <optional>
#include <string_view>

#include "platform/geometry.h"
#include "platform/input.h"
#include "state/object_kind.h"

namespace fr {

constexpr int kSquares = 24;

struct SquareInfo {
  Point lamp;
  int light_position;       // square index + 1
  ObjectKind button_kind;   // fruit button; none on the bonus squares
  std::string_view button;  // its name; empty on the bonus squares
  Point button_at;
  int multiplier;          // 0 on the bonus squares
  std::optional<Key> key;  // letter key; none on the bonus squares
  std::string_view label;  // bet label, exact spacing
  Point label_at;
  int group;  // lamp picture group, (index mod 8) + 1
};

extern const std::array<SquareInfo, kSquares> kSquareTable;

// The squares the rules name.
constexpr int kBonusSquareRight = 9;    // a bonus square, the middle of the right column
constexpr int kBonusSquareLeft = 21;    // the other, the middle of the left column
constexpr int kTopPrizeSquare = 3;      // x100: the all-lamps outcome, the double stakes, its sound
constexpr int kSecondPrizeSquare = 15;  // x50: the same
constexpr int kSweepSquare = 7;         // the sweep outcome stops here, and the sweeper flies
constexpr int kSpinSquare = 14;         // the spin outcome stops here, and the sun flies
constexpr int kRefundSquare = 5;        // the refund outcome stops here
// "x?": the light stops here while the smallest uncovered payout is paid on its own square.
constexpr int kMysterySquare = 17;

constexpr bool is_bonus_square(int s) { return s == kBonusSquareRight || s == kBonusSquareLeft; }
constexpr bool is_top_prize_square(int s) {
  return s == kTopPrizeSquare || s == kSecondPrizeSquare;
}
constexpr bool is_bettable_square(int s) { return s >= 0 && s < kSquares && !is_bonus_square(s); }

// The 22 bettable squares in ascending order.
extern const std::array<int, 22> kBettableSquares;

inline const SquareInfo& square(int s) { return kSquareTable[static_cast<std::size_t>(s)]; }
int multiplier(int s);
std::optional<int> square_of_button(std::string_view button);
std::optional<int> square_of_button(ObjectKind button);
std::optional<int> square_of_key(Key key);
// Light position 1 to 24 back to its square; nullopt for anything else (fractions included).
std::optional<int> square_of_light_position(double position);
// The square whose lamp point is exactly p, if any.
std::optional<int> square_at_lamp_point(Point p);

}  // namespace fr
