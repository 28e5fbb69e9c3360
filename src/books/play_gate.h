#pragma once
// Whether play may go on: one rule for every control that moves money or starts the light. Each
// hold (a condition of the machine that stops play) refuses the actions its row of kHolds names;
// an action goes ahead only when no hold that refuses it stands.

#include <cstddef>
#include <optional>
#include <string_view>

namespace fr {

struct Machine;

// What a control asks to do.
enum class Action : unsigned char {
  bet,      // a bet step (fruit buttons, letter keys)
  start,    // the player's start (click, Right arrow)
  rebet,    // the re-bet of a stopped board, part of the player's start
  collect,  // the collect command (click, Up arrow)
  coin,     // a coin pulse credits its seat
  prompt,   // an operator's prompt opens (seat credit, top-up, fee, reserve, transfer, codes)
  attract,  // the empty machine's own start
};
inline constexpr std::size_t kActions = 7;

// What stops play, most urgent first (the floor is told the first that stands).
enum class Hold : unsigned char {
  program_check,       // a program file failed its check against the install manifest
  critical_error,      // the books do not reconcile (the critical-memory error)
  books_not_writable,  // the books cannot be written (a full disk, a lost directory)
  door_open,           // the cabinet door is open
  floor_disabled,      // disabled from the floor (out of service)
  service_menu,        // the service menu is open
};

struct HoldRule {
  Hold hold;
  std::string_view floor_status;  // what the floor is told while it stands
  // Which actions it refuses, one mark per action in the order of Action: X refuses, . allows.
  std::string_view marks;

  constexpr bool refuses(Action a) const {
    std::size_t column = 0;
    for (char c : marks) {
      if (c == ' ') continue;
      if (column++ == static_cast<std::size_t>(a)) return c == 'X';
    }
    return false;
  }
};

// The whole rule. A running round always finishes and settles: no hold stops the light or the
// settlement. A coin is never refused: it is in the cash box, so its credit is booked (the books
// keep it until they can be written). The prompts stay open under every hold, as an operator
// mends the machine through them. Collecting moves only won points into the credits: it waits for
// the door and the program check, not for the books or the floor. The attract start is a start:
// every hold that refuses the player's start refuses it (a machine out of service stands still
// under its OUT OF SERVICE, it does not invite play it would refuse).
// clang-format off
inline constexpr HoldRule kHolds[] = {
    //                                        bet start rebet collect coin prompt attract
    {Hold::program_check, "locked",          "X   X     X     X       .    .      X"},
    {Hold::critical_error, "locked",         "X   X     X     .       .    .      X"},
    {Hold::books_not_writable, "locked",     "X   X     X     .       .    .      X"},
    {Hold::door_open, "door open",           "X   X     X     X       .    .      X"},
    {Hold::floor_disabled, "out of service", "X   X     X     .       .    .      X"},
    {Hold::service_menu, "in service",       "X   X     X     X       .    .      X"},
};
// clang-format on

// Whether a hold stands now.
bool holding(const Machine& m, Hold h);
// The first hold that refuses the action, or nullopt when it may go ahead.
std::optional<Hold> refusal(const Machine& m, Action a);
inline bool allowed(const Machine& m, Action a) { return !refusal(m, a); }
// What the floor is told of the machine: the first hold that stands, or "online".
std::string_view floor_status(const Machine& m);

}  // namespace fr
