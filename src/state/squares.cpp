/*
 * Joins two sources into one table of the ring: what follows from a square's index is computed,
 * and the rest is read from a row written out by hand. The result is constant, and the lookups are
 * linear searches over it, which return nullopt when nothing matches. Searches by button or key
 * walk only the bettable squares, while the search by lamp point walks all 24.
 */
#include "state/squares.h"

#include <cmath>

namespace fr {
namespace {

// Goes clockwise from the top-left corner: 0 to 6 along the top, 7 to 12 down the right side, 13
// to 18 back along the bottom, 19 to 23 up the left. Square 12 gives 275 + 75 * 5 = 650, the
// bottom-right corner. All results are whole numbers, so they compare exactly.
constexpr Point lamp_point(int s) {
  if (s <= 6) return {270.0 + 80.0 * s, 200};
  if (s <= 12) return {750, 275.0 + 75.0 * (s - 7)};
  if (s <= 18) return {750.0 - 80.0 * (s - 12), 650};
  return {270, 575.0 - 75.0 * (s - 19)};
}

// A row's place in kRows is its square index, so rows must not be reordered.
struct Row {
  ObjectKind button;
  Point button_at;
  int multiplier;
  std::optional<Key> key;
  std::string_view label;
  Point label_at;
};

// Columns of the table that do not follow from the index.
constexpr std::array<Row, kSquares> kRows{{
    {ObjectKind::watermelon_button_2, {237, 180}, 5, Key::Q, "x5:    ", {200, 140}},
    {ObjectKind::banana_button_1, {380, 180}, 20, Key::W, "x20:   ", {320, 140}},
    {ObjectKind::rambutan_button_2, {460, 180}, 2, Key::E, "x2:    ", {410, 140}},
    {ObjectKind::trophy_button_1, {540, 180}, 100, Key::R, "x100:  ", {490, 140}},
    {ObjectKind::starfruit_button_1, {620, 180}, 10, Key::T, "x10:   ", {580, 140}},
    {ObjectKind::pomelo_button_2, {700, 180}, 2, Key::Y, "x2:    ", {670, 140}},
    {ObjectKind::apple_button_1, {840, 180}, 20, Key::U, "x20:   ", {830, 140}},
    {ObjectKind::grape_button_2, {840, 300}, 2, Key::I, "x2:    ", {830, 250}},
    {ObjectKind::mango_button_1, {840, 375}, 10, Key::O, "x10:  ", {830, 330}},
    {ObjectKind::none, {0, 0}, 0, std::nullopt, "x2", {830, 440}},
    {ObjectKind::mango_button_2, {840, 525}, 2, Key::P, "x2:    ", {830, 485}},
    {ObjectKind::jackfruit_button_1, {840, 600}, 20, Key::A, "x20:   ", {830, 560}},
    {ObjectKind::mangosteen_button_2, {840, 725}, 30, Key::S, "x30:   ", {830, 750}},
    {ObjectKind::watermelon_button_1, {695, 725}, 10, Key::D, "x10:   ", {650, 750}},
    {ObjectKind::banana_button_2, {615, 725}, 2, Key::F, "x2:    ", {580, 750}},
    {ObjectKind::trophy_button_2, {535, 725}, 50, Key::G, "x50:  ", {500, 750}},
    {ObjectKind::rambutan_button_1, {455, 725}, 20, Key::H, "x20:   ", {410, 750}},
    {ObjectKind::starfruit_button_2, {375, 725}, 2, Key::J, "x?:   ", {330, 750}},
    {ObjectKind::pomelo_button_1, {237, 720}, 10, Key::K, "x10:  ", {200, 750}},
    {ObjectKind::apple_button_2, {237, 600}, 2, Key::L, "x2:    ", {200, 560}},
    {ObjectKind::grape_button_1, {237, 525}, 20, Key::Z, "x20:   ", {200, 485}},
    {ObjectKind::none, {0, 0}, 0, std::nullopt, "x2", {200, 440}},
    {ObjectKind::jackfruit_button_2, {237, 375}, 40, Key::X, "x40:   ", {200, 330}},
    {ObjectKind::mangosteen_button_1, {237, 300}, 10, Key::C, "x10:   ", {200, 250}},
}};

// The braces fill SquareInfo in its declaration order. Groups repeat every eight squares: 0, 8 and
// 16 are all in group 1.
constexpr std::array<SquareInfo, kSquares> build() {
  std::array<SquareInfo, kSquares> t{};
  for (int s = 0; s < kSquares; ++s) {
    const Row& r = kRows[static_cast<std::size_t>(s)];
    const std::string_view button =
        r.button == ObjectKind::none ? std::string_view{} : object_kind_name(r.button);
    t[static_cast<std::size_t>(s)] = {lamp_point(s), s + 1, r.button, button,     r.button_at,
                                      r.multiplier,  r.key, r.label,  r.label_at, s % 8 + 1};
  }
  return t;
}

}  // namespace

const std::array<SquareInfo, kSquares> kSquareTable = build();

// Leaves out 9 and 21, so a search for ObjectKind::none or an empty button name finds nothing
// instead of a bonus square.
const std::array<int, 22> kBettableSquares = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11,
                                              12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23};

int multiplier(int s) { return square(s).multiplier; }

std::optional<int> square_of_button(std::string_view button) {
  for (int s : kBettableSquares)
    if (square(s).button == button) return s;
  return std::nullopt;
}

std::optional<int> square_of_button(ObjectKind button) {
  for (int s : kBettableSquares)
    if (square(s).button_kind == button) return s;
  return std::nullopt;
}

std::optional<int> square_of_key(Key key) {
  for (int s : kBettableSquares)
    if (square(s).key == key) return s;
  return std::nullopt;
}

std::optional<int> square_of_light_position(double position) {
  // NaN passes both range tests but differs from its own floor, so it is refused here too.
  if (position < 1 || position > 24 || std::floor(position) != position) return std::nullopt;
  return static_cast<int>(position) - 1;
}

std::optional<int> square_at_lamp_point(Point p) {
  // Compares exactly, so callers must compute the point from the same whole-number grid.
  for (int s = 0; s < kSquares; ++s)
    if (square(s).lamp == p) return s;
  return std::nullopt;
}

}  // namespace fr
