#pragma once
// The machine's books: lifetime meters, the recall of the last rounds and the event log. The rules
// call in at the moment money moves; the meters live here, in memory, so that the core needs no
// database. A sink (the audit database of the game and the runner) takes every record in order.

#include <array>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "books/events.h"
#include "state/outcome_kind.h"

namespace fr {

struct Machine;
struct Store;

// Where a meter is kept: the machine's total (seat 0), each seat's (1 to 3), or both.
enum class MeterScope : unsigned char { machine, seat, both };

// The meters, made from the table in books/meters.def.
#define FR_SEAT_FIELD_machine(field)
#define FR_SEAT_FIELD_seat(field) double field = 0;
#define FR_SEAT_FIELD_both(field) double field = 0;
#define FR_MACHINE_FIELD_machine(field) double field = 0;
#define FR_MACHINE_FIELD_seat(field)
#define FR_MACHINE_FIELD_both(field) double field = 0;

struct SeatMeters {
#define FR_METER(field, name, label, meaning, scope) FR_SEAT_FIELD_##scope(field)
#include "books/meters.def"
#undef FR_METER
};

struct Meters {
#define FR_METER(field, name, label, meaning, scope) FR_MACHINE_FIELD_##scope(field)
#include "books/meters.def"
#undef FR_METER
  std::array<double, kOutcomeKinds> outcomes{};
  std::array<SeatMeters, 3> seats{};
};

// One row of the meters table: where its values live in Meters and SeatMeters (null where the
// scope has none).
struct MeterInfo {
  std::string_view name, label, meaning;
  MeterScope scope;
  double Meters::*machine;
  double SeatMeters::*seat;
};

#define FR_MACHINE_POINTER_machine(field) &Meters::field
#define FR_MACHINE_POINTER_seat(field) nullptr
#define FR_MACHINE_POINTER_both(field) &Meters::field
#define FR_SEAT_POINTER_machine(field) nullptr
#define FR_SEAT_POINTER_seat(field) &SeatMeters::field
#define FR_SEAT_POINTER_both(field) &SeatMeters::field
inline constexpr MeterInfo kMeterTable[] = {
#define FR_METER(field, name, label, meaning, scope) \
  {name,                                             \
   label,                                            \
   meaning,                                          \
   MeterScope::scope,                                \
   FR_MACHINE_POINTER_##scope(field),                \
   FR_SEAT_POINTER_##scope(field)},
#include "books/meters.def"
#undef FR_METER
};
#undef FR_MACHINE_POINTER_machine
#undef FR_MACHINE_POINTER_seat
#undef FR_MACHINE_POINTER_both
#undef FR_SEAT_POINTER_machine
#undef FR_SEAT_POINTER_seat
#undef FR_SEAT_POINTER_both
#undef FR_SEAT_FIELD_machine
#undef FR_SEAT_FIELD_seat
#undef FR_SEAT_FIELD_both
#undef FR_MACHINE_FIELD_machine
#undef FR_MACHINE_FIELD_seat
#undef FR_MACHINE_FIELD_both

// The stored name of an outcome kind's meter: "outcome_" and the kind's name.
std::string outcome_meter_name(OutcomeKind k);

// Every meter by its stored name: seat 0 is the machine, 1 to 3 the seats.
struct MeterEntry {
  std::string name;
  int seat;
  double value;
};
std::vector<MeterEntry> meter_entries(const Meters& m);
// Sets one meter by its stored name; false when the name is unknown.
bool set_meter(Meters& m, std::string_view name, int seat, double value);
nlohmann::ordered_json meters_json(const Meters& m);

struct RoundRecord {
  double round = 0;
  std::int64_t time = 0;  // milliseconds since the epoch
  int seat = 1;           // the active seat
  std::array<std::array<double, 24>, 3> bets{};
  int stop = 0;
  OutcomeKind kind = OutcomeKind::loss;
  std::vector<int> lit;  // squares that the show lit
  int paid_square = -1;  // the square whose bettors were paid, when one was
  std::array<double, 3> payouts{};
  std::array<double, 3> credits_before{}, credits_after{}, won_before{}, won_after{};
  double reserve_before = 0, reserve_after = 0, fee = 0;
  nlohmann::ordered_json draws;  // the random draws that decided it
};
nlohmann::ordered_json round_json(const RoundRecord& r);
RoundRecord round_from_json(const nlohmann::json& j);

struct EventRecord {
  std::int64_t time = 0;
  std::string kind;
  nlohmann::ordered_json details;  // an object
};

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

// The starting values of the identities: every seat's credits plus won points, the reserve, and
// the meters at that moment.
struct Baseline {
  std::array<double, 3> seat_money{};
  double reserve = 0;
  Meters meters;
};

nlohmann::ordered_json baseline_json(const Baseline& b);
bool baseline_from_json(const nlohmann::json& j, Baseline& out);

struct Balance {
  std::array<double, 3> seat_diff{};  // actual less expected
  double machine_diff = 0;
  bool balanced() const {
    return seat_diff[0] == 0 && seat_diff[1] == 0 && seat_diff[2] == 0 && machine_diff == 0;
  }
  // Which identity fails and by how much, one clause each ("seat 2 is off by -398 points"), or
  // empty when every one holds.
  std::string failures() const;
};

bool same_meters(const Meters& a, const Meters& b);

// A record as the books made it, with the meters right after it.
struct StagedRecord {
  std::variant<RoundRecord, EventRecord> record;
  Meters after;
};

// The meters of a period (a shift, a day) are the lifetime meters less those at its start.
enum class Period : unsigned char { lifetime, shift, day };
Meters meters_less(const Meters& a, const Meters& b);
// The starts of the current shift and day: the lifetime meters then, and which day it is (the
// operator's local days since the epoch, counted from day_starts_at; -1 before the first look).
struct PeriodMarks {
  Meters shift, day;
  std::int64_t day_number = -1;
};
nlohmann::ordered_json period_marks_json(const PeriodMarks& p);
bool period_marks_from_json(const nlohmann::json& j, PeriodMarks& out);
// The operator's day of a time: days since the epoch in local time (utc_offset_s east of UTC),
// each beginning at the hour day_starts_at.
std::int64_t day_number(std::int64_t time_ms, int utc_offset_s, int day_starts_at);

// What moved since the last commit: the records in order, the meters before and after, and
// whether the identities' starting values changed.
struct BooksChange {
  std::vector<StagedRecord> records;
  Meters before, after;
  std::optional<Baseline> baseline;
  std::optional<PeriodMarks> periods;  // when a shift or a day began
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

  // Commits: while kept (a store takes them), every record waits here with the meters after it
  // until the saving takes it into the next commit, together with the state.
  void keep_changes(bool on) { keep_changes_ = on; }
  bool changed() const {
    return !staged_.empty() || baseline_changed_ || !same_meters(meters_, committed_);
  }
  void take_change(BooksChange& out);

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
  void credit(int seat, double before, double after, EventKind how,
              nlohmann::ordered_json details = nlohmann::ordered_json::object());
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
  struct Before {
    std::array<double, 3> credits{}, won{};
    double reserve = 0, fee_revenue = 0;
  };
  Before before() const;
  void settled(const Before& b, OutcomeKind kind);

  // A value of the state set from outside the rules (a scenario's `set`): money fields are booked
  // as an adjustment.
  void adjusted(std::string_view name, double before, double after);

  void event(EventKind kind, nlohmann::ordered_json details = nlohmann::ordered_json::object());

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
  std::string critical_, storage_problem_;
  std::deque<RoundRecord> rounds_;
  std::deque<EventRecord> events_;
};

// One-line hooks for the rules: each makes its change and books it when the machine keeps books.
// A seat's credits set or changed from outside a round (the seat prompt, the top-up).
void book_credits(Machine& m, int seat, double& credits, double value, EventKind how);
// The reserve set or changed by the operator.
void book_reserve(Machine& m, double value, EventKind how);
// An operator setting (the fee, the cap): set, and logged with its old and new value.
void book_setting(Machine& m, double& field, double value, EventKind kind);
// Any other event (books/events.def), with its details.
void book_event(Machine& m, EventKind kind,
                nlohmann::ordered_json details = nlohmann::ordered_json::object());

}  // namespace fr
