#pragma once
// The board's table of object kinds (objects.def), one row per kind in frame order: how each is
// made (kinds.cpp), its picture, its frame step (frame.cpp) and its place at start (board.cpp and
// the start-up object).

#include <array>
#include <cstddef>
#include <string_view>

#include "state/object_kind.h"

namespace fr {

// The per-frame steps whose work is the objects' own, in the order they run (frame.cpp).
enum class Step : unsigned char {
  start_up,             // start-up, the screen's view, the intro pointer
  frame_counters,       // the objects beside the frame counters
  controls,             // the sun, the start button, the seat lamps, the fruit buttons, the pointer
  ring,                 // the lamp squares
  outcome_controller,   // exposure, the decision, the settlement, the bonus path
  collect_and_release,  // the collect button
  figures,              // the sweeper, the character figures, the top-up marker
  pictures_follow_light,  // the centre picture, the square pictures
  operator_keys,          // operator codes and panel, reset
  decoration,             // the exit button and the decorations
  text,                   // the board text, the bet popup
  top_up,                 // the top-up mode
  count
};

// Where an object of the kind is at start.
enum class PlacedBy : unsigned char {
  board,         // the board makes it, in order, at the given point
  start_up,      // the start-up object makes it at the given point
  lamp_points,   // the start-up object makes one on each lamp point
  button_point,  // the start-up object makes it on its square's button point
  not_at_start,  // the rules make it later
};
struct Place {
  PlacedBy by;
  int order;  // for PlacedBy::board: its place in the board's order of making
  double x, y;
};

struct ObjectRow {
  ObjectKind kind;
  std::string_view picture;  // empty: the picture of its own name
  Step step;
  Place place;
};

#define BOARD(n, x, y) (Place{PlacedBy::board, n, x, y})
#define START_UP(x, y) (Place{PlacedBy::start_up, 0, x, y})
#define ON_LAMP_POINTS (Place{PlacedBy::lamp_points, 0, 0, 0})
#define ON_BUTTON_POINT (Place{PlacedBy::button_point, 0, 0, 0})
#define NOT_AT_START (Place{PlacedBy::not_at_start, 0, 0, 0})
inline constexpr ObjectRow kObjectRows[] = {
#define OBJECT(id, make, picture, step, place) {ObjectKind::id, picture, Step::step, place},
#include "board/objects.def"
};
#undef BOARD
#undef START_UP
#undef ON_LAMP_POINTS
#undef ON_BUTTON_POINT
#undef NOT_AT_START

namespace detail {
// Each kind's row in kObjectRows; kObjectKinds where a kind has none.
constexpr std::array<std::size_t, kObjectKinds> kRowOfKind = [] {
  std::array<std::size_t, kObjectKinds> row{};
  row.fill(kObjectKinds);
  for (std::size_t i = 0; i < std::size(kObjectRows); ++i)
    row[static_cast<std::size_t>(kObjectRows[i].kind)] = i;
  return row;
}();
}  // namespace detail

static_assert(std::size(kObjectRows) == kObjectKinds, "every kind has one row");
static_assert(
    [] {
      for (std::size_t r : detail::kRowOfKind)
        if (r == kObjectKinds) return false;
      for (std::size_t i = 1; i < std::size(kObjectRows); ++i)
        if (kObjectRows[i].step < kObjectRows[i - 1].step) return false;
      return true;
    }(),
    "every kind has its row, and the rows go in the order of the steps");

constexpr const ObjectRow& object_row(ObjectKind k) {
  return kObjectRows[detail::kRowOfKind[static_cast<std::size_t>(k)]];
}
// The kind's place in the frame order: its row.
constexpr int frame_rank(ObjectKind k) {
  return static_cast<int>(detail::kRowOfKind[static_cast<std::size_t>(k)]);
}

}  // namespace fr
