#pragma once
// The machine's books: lifetime meters, the recall of the last rounds and the event log. The rules
// call in at the moment money moves (books/booking.h); the meters live here, in memory, so that
// the core needs no database. A sink (the audit database of the game and the runner) takes every
// record in order, and the saving takes what moved into each commit.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "books/booking.h"
#include "books/events.h"
#include "books/meters.h"
#include "books/records.h"

namespace fr {

struct Machine;
struct Store;

// Where the records go, in the order they were made. Each carries the meters as they stood
// right after it, so that a store can keep the two together.
class BooksSink {
 public:
  virtual ~BooksSink() = default;
  virtual void round(const RoundRecord& r, const Meters& after) = 0;
  virtual void event(const EventRecord& e, const Meters& after) = 0;
  // Empty while the records are being kept; otherwise what is wrong, for the operator screen.
  virtual std::string problem() const { return {}; }
};

class Books {
 public:
  static constexpr std::size_t kRecall = 100;
  static constexpr std::size_t kEventsKept = 500;

  // Attaches itself to the machine (m.books) for its lifetime.
  explicit Books(Machine& m);
  ~Books();
  Books(const Books&) = delete;
  Books& operator=(const Books&) = delete;

  void set_sink(BooksSink* sink) { sink_ = sink; }
  // The time of the records: the machine's clock service, or else the frame count at the frame
  // rate from 2026-01-01T00:00:00Z, so that a run without a clock is the same every time.
  std::int64_t now() const;

  // What a store kept from before: the lifetime meters, the last rounds and events (oldest first),
  // and the starting values of the identities (from the first start of the books) when it has
  // them.
  void restore(const Meters& m, std::vector<RoundRecord> rounds, std::vector<EventRecord> events,
               std::optional<Baseline> lifetime = std::nullopt);
  // The start: an event with the reason. The identities start from the machine as it stands now
  // only when no starting values are known yet (the first start of the books).
  void begin(std::string_view reason);
  // Books being rebuilt: the lifetime meters of the old books, taken as a change (before begin),
  // so that the next commit's journal holds them.
  void carry(const Meters& m) { meters_ = m; }

  // Commits: while kept (a store takes them), every record waits here with the meters after it
  // until the saving takes it into the next commit, together with the state.
  void keep_changes(bool on) { keep_changes_ = on; }
  bool changed() const {
    return !staged_.empty() || baseline_changed_ || backoffs_changed_ || periods_changed_ ||
           !same_meters(meters_, committed_);
  }
  void take_change(BooksChange& out);
  // The back-offs kept from before (a restart does not clear them), and their changes.
  void restore_backoffs(const Backoffs& b) { backoffs_ = b; }
  Backoff& backoff(BackoffOf which) { return backoffs_[static_cast<std::size_t>(which)]; }
  void backoff_changed() { backoffs_changed_ = true; }

  // Play stops while the books cannot be kept or do not reconcile: bets and starts are refused.
  bool accepting() const { return critical_.empty() && storage_problem_.empty(); }
  // Why play stopped (the critical-memory error first), or empty.
  std::string stopped_reason() const;
  const std::string& critical() const { return critical_; }
  const std::string& storage_problem() const { return storage_problem_; }
  // Set by the saving while durable storage fails (empty once it works again).
  void set_storage_problem(std::string why);
  // The lifetime identities, checked at the start and before every round: a failure raises the
  // critical-memory error (an event) and returns false. Only clear_critical ends it.
  bool check_identities(std::string_view when);
  // The operator's clear (after the reset password): the identities start again from here, the
  // differences in the event.
  void clear_critical();

  // Money, at the moment it moves. Seats are 1 to 3.
  void bet(int seat, double amount);
  void rebet(const Store& s);    // before the re-bet charges the stakes and collects
  void collect(const Store& s);  // before the won points move into the credits
  void credit(int seat, double before, double after, EventKind how, EventDetails extra = {});
  void reserve(double before, double after, EventKind how);
  void overflow(double amount);
  void refused() { meters_.codes_refused += 1; }
  // Any meter of the table, for a rule that counts something of its own (a new row of
  // meters.def): &Meters::FIELD, or &SeatMeters::FIELD with its seat 1 to 3.
  void add(double Meters::*meter, double amount = 1) { meters_.*meter += amount; }
  void add(int seat, double SeatMeters::*meter, double amount) {
    if (seat >= 1 && seat <= 3) meters_.seats[static_cast<std::size_t>(seat - 1)].*meter += amount;
  }

  // A settlement: the values before it, then the kind once it is made.
  using Before = SettlementBefore;
  Before before() const;
  void settled(const Before& b, OutcomeKind kind);

  // A value of the state set from outside the rules (a scenario's `set`): money fields are booked
  // as an adjustment.
  void adjusted(std::string_view name, double before, double after);

  void event(EventKind kind, EventDetails details = {});

  const Meters& meters() const { return meters_; }
  // A period's meters: the lifetime ones less those at the period's start.
  Meters meters(Period p) const;
  const PeriodMarks& periods() const { return periods_; }
  void restore_periods(const PeriodMarks& p) { periods_ = p; }
  // The attendant's end of a shift: booked with the shift's totals, then its meters start again.
  void end_shift();
  // The day of now (day_number); a new day is booked with the last one's totals and starts the
  // day meters again. The first look only notes the day.
  void roll_day(std::int64_t day);
  const Baseline& baseline() const { return base_; }
  Balance balance() const;
  // meter.NAME and meter.NAME.SEAT as the runner's dump takes them (without "meter."); a shift's
  // and a day's as shift.NAME and day.NAME.
  std::optional<double> meter(std::string_view name) const;
  const std::deque<RoundRecord>& recall() const { return rounds_; }
  const std::deque<EventRecord>& events() const { return events_; }
  std::string problem() const {
    if (!stopped_reason().empty()) return stopped_reason();
    return sink_ ? sink_->problem() : std::string();
  }

 private:
  void begin_quietly();
  // Every move of money: widens the rounding bound when an amount has a fraction.
  void moved(double amount, double additions = Roundings::move);
  void keep(EventRecord e);

  Machine& m_;
  BooksSink* sink_ = nullptr;
  Meters meters_;
  Baseline base_;
  bool lifetime_ = false;
  bool keep_changes_ = false;
  std::vector<StagedRecord> staged_;
  Meters committed_;
  bool baseline_changed_ = false;
  PeriodMarks periods_;
  bool periods_changed_ = false;
  Backoffs backoffs_{};
  bool backoffs_changed_ = false;
  std::string critical_, storage_problem_;
  std::deque<RoundRecord> rounds_;
  std::deque<EventRecord> events_;
};

}  // namespace fr
