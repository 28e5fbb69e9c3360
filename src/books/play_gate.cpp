// The play gate: which holds stand, and which actions they refuse (the table in play_gate.h).

#include "books/play_gate.h"

#include "books/books.h"
#include "state/machine.h"

namespace fr {

namespace {

constexpr bool well_formed() {
  for (std::size_t i = 0; i < std::size(kHolds); ++i) {
    // Row i must be hold i, so that the table's order, and with it the urgency, is that of the
    // enum.
    if (static_cast<std::size_t>(kHolds[i].hold) != i) return false;
    std::size_t marks = 0;
    for (char c : kHolds[i].marks) {
      if (c == 'X' || c == '.')
        ++marks;
      else if (c != ' ')
        return false;
    }
    if (marks != kActions) return false;
  }
  return true;
}
static_assert(well_formed(),
              "kHolds lists every hold once, in the order of Hold, with a mark (X "
              "or .) for each action");

}  // namespace

bool holding(const Machine& m, Hold h) {
  switch (h) {
    case Hold::program_check:
      return m.program_locked;
    case Hold::critical_error:
      // Without attached books neither of the two holds on the books stands.
      return m.books && !m.books->critical().empty();
    case Hold::books_not_writable:
      return m.books && !m.books->storage_problem().empty();
    case Hold::door_open:
      return m.cabinet.door_open;
    case Hold::floor_disabled:
      return m.out_of_service;
    case Hold::service_menu:
      return m.service.open;
  }
  // Only a value outside the enum comes here.
  return false;
}

// Both tests matter: with unwritable books and the door open, collect passes the first of these
// holds, whose row allows it, and is refused by door_open.
std::optional<Hold> refusal(const Machine& m, Action a) {
  for (const HoldRule& r : kHolds)
    if (r.refuses(a) && holding(m, r.hold)) return r.hold;
  return std::nullopt;
}

// Asks nothing about actions, so a hold counts here whatever its marks say.
std::string_view floor_status(const Machine& m) {
  for (const HoldRule& r : kHolds)
    if (holding(m, r.hold)) return r.floor_status;
  return "online";
}

}  // namespace fr
