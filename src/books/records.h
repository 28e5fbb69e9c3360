#pragma once
// What the books record: a settled round, an event with its details, the starting values of the
// lifetime identities, and what moved since the last commit. No JSON here: the books' database
// (books_db/books_json.h) gives these their stored form.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "books/meters.h"
#include "state/outcome_kind.h"

namespace fr {

// One value of an event's details: a flag, a number, a text or a list of numbers. Numbers are
// stored as whole numbers when they are whole. A value read back from the books that is none of
// these (an object, null) keeps its stored JSON text.
struct DetailValue {
  struct StoredText {
    std::string json;
  };
  // A set of meters (a shift's totals): written as the meters are.
  using MeterSet = std::shared_ptr<const Meters>;
  using Value = std::variant<bool, std::int64_t, double, std::string, std::vector<double>,
                             StoredText, MeterSet>;
  Value v;

  DetailValue(bool b) : v(b) {}
  DetailValue(int i) : v(static_cast<std::int64_t>(i)) {}
  DetailValue(long i) : v(static_cast<std::int64_t>(i)) {}
  DetailValue(long long i) : v(static_cast<std::int64_t>(i)) {}
  DetailValue(double d) : v(d) {}
  DetailValue(const char* s) : v(std::string(s)) {}
  DetailValue(std::string s) : v(std::move(s)) {}
  DetailValue(std::string_view s) : v(std::string(s)) {}
  DetailValue(std::vector<double> list) : v(std::move(list)) {}
  template <std::size_t N>
  DetailValue(const std::array<double, N>& a) : v(std::vector<double>(a.begin(), a.end())) {}
  DetailValue(StoredText t) : v(std::move(t)) {}
  DetailValue(const Meters& m) : v(std::make_shared<const Meters>(m)) {}

  const std::string* text() const { return std::get_if<std::string>(&v); }
  // The value as a number (a whole number or not), or nullopt.
  std::optional<double> number() const;
  bool operator==(const DetailValue&) const = default;
};
inline bool operator==(const DetailValue::StoredText& a, const DetailValue::StoredText& b) {
  return a.json == b.json;
}

// An event's details, in the order they were given: {{"seat", 1}, {"why", "..."}}.
struct EventDetails : std::vector<std::pair<std::string, DetailValue>> {
  using std::vector<std::pair<std::string, DetailValue>>::vector;
  const DetailValue* find(std::string_view key) const;
};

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
  std::vector<std::pair<std::string, double>> draws;  // the random draws that decided it
};

struct EventRecord {
  std::int64_t time = 0;
  std::string kind;
  EventDetails details;
};

// The starting values of the identities: every seat's credits plus won points, the reserve, and
// the meters at that moment.
struct Baseline {
  std::array<double, 3> seat_money{};
  double reserve = 0;
  Meters meters;
  // How far the identities may be off from rounding alone since then: money with fractions (a
  // seat credit of 77.1, a fee of 7/3) is not exact in binary, and every move of it may round by
  // half a unit in the last place of the largest amount it touches. Each move of money while any
  // amount has a fraction adds as many such units of the largest amount in play (the store's
  // money and the meters) as the additions it stands for (kRoundings); while every amount is
  // whole, money is exact and this stays 0.
  double rounding = 0;
};
// The additions one booked move stands for, the rules' and the meters' together, each of which
// may round once: a bet step, a credit or a reserve change; a settlement (three seats' won points
// and credits, the reserve's stakes, payouts and fee); a re-bet or a collect (up to 66 stakes).
struct Roundings {
  static constexpr double move = 8, settlement = 32, rebet = 160;
};

struct Balance {
  std::array<double, 3> seat_diff{};  // actual less expected
  double machine_diff = 0;
  // The difference each identity may show from rounding alone (money with fractions); 0 while
  // every amount has been whole.
  double bound = 0;
  bool balanced() const;
  // Which identity fails and by how much, one clause each ("seat 2 is off by -398 points"), or
  // empty when every one holds.
  std::string failures() const;
};

// A record as the books made it, with the meters right after it.
struct StagedRecord {
  std::variant<RoundRecord, EventRecord> record;
  Meters after;
};

// The back-off of the operator's codes and of the reset password, kept in the books so that a
// restart does not clear it: the wrong answers in a row, and the frames of the last wait.
struct Backoff {
  int wrong = 0;
  long wait = 0;
  bool operator==(const Backoff&) const = default;
};
enum class BackoffOf : unsigned char { codes, reset };
using Backoffs = std::array<Backoff, 2>;

// The meters of a period (a shift, a day) are the lifetime meters less those at its start.
enum class Period : unsigned char { lifetime, shift, day };
Meters meters_less(const Meters& a, const Meters& b);
// The starts of the current shift and day: the lifetime meters then, and which day it is (the
// operator's local days since the epoch, counted from day_starts_at; -1 before the first look).
struct PeriodMarks {
  Meters shift, day;
  std::int64_t day_number = -1;
};
// The operator's day of a time: days since the epoch in local time (utc_offset_s east of UTC),
// each beginning at the hour day_starts_at.
std::int64_t day_number(std::int64_t time_ms, int utc_offset_s, int day_starts_at);

// What moved since the last commit: the records in order, the meters before and after, and
// whether the identities' starting values changed.
struct BooksChange {
  std::vector<StagedRecord> records;
  Meters before, after;
  std::optional<Baseline> baseline;
  std::optional<Backoffs> backoffs;    // when a back-off changed
  std::optional<PeriodMarks> periods;  // when a shift or a day began
};

}  // namespace fr
