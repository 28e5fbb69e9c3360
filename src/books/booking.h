#pragma once
// What the rules tell the books, one call at the moment money moves or something happens. Each
// call does nothing on a machine that keeps no books (a simulation's, a test's). The books
// themselves (books/books.h) are the saving's and the tools' business, not the rules'.

#include <string_view>

#include "books/events.h"
#include "books/meters.h"
#include "books/records.h"
#include "state/outcome_kind.h"

namespace fr {

struct Machine;
struct Store;

// Play stops while the books cannot be kept or do not reconcile: bets and starts are refused.
bool books_accepting(const Machine& m);
// The lifetime identities before a round starts: false (and play stops) when one fails.
bool books_reconcile(Machine& m, std::string_view when);
// The critical-memory error is on; the operator's clear ends it.
bool books_critical(const Machine& m);
void clear_books_critical(Machine& m);

// Money, at the moment it moves. Seats are 1 to 3.
void book_bet(Machine& m, int seat, double amount);
void book_rebet(Machine& m);    // before the re-bet charges the stakes and collects
void book_collect(Machine& m);  // before the won points move into the credits
void book_overflow(Machine& m, double amount);
void book_code_refused(Machine& m);
// Any meter of the table, for a rule that counts something of its own (a new row of meters.def):
// &Meters::FIELD, or &SeatMeters::FIELD with its seat 1 to 3.
void book_meter(Machine& m, double Meters::*meter, double amount = 1);
void book_meter(Machine& m, int seat, double SeatMeters::*meter, double amount);

// A settlement: the values before it, then the kind once it is made.
struct SettlementBefore {
  std::array<double, 3> credits{}, won{};
  double reserve = 0, fee_revenue = 0;
};
SettlementBefore settlement_before(const Machine& m);
void book_settled(Machine& m, const SettlementBefore& before, OutcomeKind kind);

// A seat's credits set or changed from outside a round (the seat prompt, the top-up).
void book_credits(Machine& m, int seat, double& credits, double value, EventKind how);
// The reserve set or changed by the operator.
void book_reserve(Machine& m, double value, EventKind how);
// An operator setting (the fee, the cap): set, and logged with its old and new value.
void book_setting(Machine& m, double& field, double value, EventKind kind);
void book_event(Machine& m, EventKind kind, EventDetails details = {});
// A value of the state set from outside the rules (a scenario's `set`, an import): money fields
// are booked as an adjustment.
void book_adjusted(Machine& m, std::string_view name, double before, double after);
// The books cannot be written at the moment (a full disk): play stops.
bool books_unwritable(const Machine& m);

// The day meters roll over when the operator's day (local time, from the hour day_starts_at) of
// the books' time has changed.
void roll_books_day(Machine& m, int utc_offset_s, int day_starts_at);

// The back-off as the books keep it (null without books), and its change to be committed.
Backoff* kept_backoff(Machine& m, BackoffOf which);
void backoff_changed(Machine& m);

}  // namespace fr
