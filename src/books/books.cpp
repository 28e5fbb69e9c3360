/*
 * Keeps a machine's money accounts as running meters, recent rounds and events, and a baseline to
 * check them against. A booking changes meters_ first, and where it also makes a record, that
 * record carries a copy of the new meters. The record goes to the sink if one is set, to staged_
 * while changes are kept, and to a bounded recent list; take_change() hands over what is staged.
 * balance() recomputes the expected money from the baseline and the meters moved since, and
 * check_identities() turns a difference into a lasting stop. A settlement needs before() called
 * first and its result given to settled().
 */
#include "books/books.h"

#include <cmath>
#include <cstdio>

#include "state/index.h"
#include "state/machine.h"
#include "state/squares.h"

namespace fr {
namespace {

using json = nlohmann::ordered_json;

// A seat by its number 1 to 3 (the books number seats as the operator does).
const Seat& seat_of(const Store& s, int seat) { return s.seats[seat == 1 ? 0 : seat == 2 ? 1 : 2]; }
double credits(const Store& s, int seat) { return seat_of(s, seat).credits; }
double won_points(const Store& s, int seat) { return seat_of(s, seat).won_points; }
double seat_total_bet(const Store& s, int seat) { return seat_of(s, seat).round_stake; }
const std::array<double, 24>& seat_bets(const Store& s, int seat) {
  return seat_of(s, seat).stakes;
}
const std::array<double, 24>& seat_payouts(const Store& s, int seat) {
  return seat_of(s, seat).potential_payouts;
}
// Seat 2 is looked at before seat 3, and seat 1 is the answer when neither is active, so there is
// no "no seat" result.
int active_seat(const Store& s) {
  return s.seats[1].active == 1 ? 2 : s.seats[2].active == 1 ? 3 : 1;
}

// Writes 250.0 as 250 and leaves 2.5 as it is. The limit lies just under 2^53, up to which a
// double holds whole numbers exactly; NaN and infinity fail the tests and stay floating, so the
// cast never sees them.
json number(double v) {
  if (std::trunc(v) == v && std::fabs(v) < 9.0e15) return static_cast<long long>(v);
  return v;
}

template <std::size_t N>
json numbers(const std::array<double, N>& a) {
  json j = json::array();
  for (double v : a) j.push_back(number(v));
  return j;
}

// Tolerates lists of another length: extra items are ignored and missing ones leave the values
// already in out. Something that is not an array changes nothing, but an item that is not a number
// makes get throw.
template <std::size_t N>
void read_numbers(const json& j, std::array<double, N>& out) {
  if (!j.is_array()) return;
  for (std::size_t i = 0; i < N && i < j.size(); ++i) out[i] = j[i].get<double>();
}

}  // namespace

// Used both for listing and for setting meters, so that a name written by meter_entries() is found
// again by set_meter().
std::string outcome_meter_name(OutcomeKind k) {
  return "outcome_" + std::string(outcome_kind_name(k));
}

// Lists the machine's meters and outcome counts under seat 0, then the seats' own under 1 to 3. A
// table row is tested for its machine field and its seat field separately, so a row with both
// appears in both parts under one name.
std::vector<MeterEntry> meter_entries(const Meters& m) {
  std::vector<MeterEntry> out;
  for (const MeterInfo& e : kMeterTable)
    if (e.machine) out.push_back({std::string(e.name), 0, m.*e.machine});
  for (std::size_t k = 0; k < kOutcomeKinds; ++k)
    out.push_back({outcome_meter_name(static_cast<OutcomeKind>(k)), 0, m.outcomes[k]});
  for (int seat = 1; seat <= 3; ++seat)
    for (const MeterInfo& e : kMeterTable)
      if (e.seat)
        out.push_back(
            {std::string(e.name), seat, m.seats[static_cast<std::size_t>(seat - 1)].*e.seat});
  return out;
}

// The inverse of meter_entries(): seat 0 means the machine's meters and outcome counts. An unknown
// name or seat returns false and changes nothing, which lets readers skip names they do not know.
bool set_meter(Meters& m, std::string_view name, int seat, double value) {
  if (seat == 0) {
    for (const MeterInfo& e : kMeterTable)
      if (e.machine && e.name == name) return (m.*e.machine = value, true);
    for (std::size_t k = 0; k < kOutcomeKinds; ++k)
      if (name == outcome_meter_name(static_cast<OutcomeKind>(k)))
        return (m.outcomes[k] = value, true);
    return false;
  }
  if (seat < 1 || seat > 3) return false;
  for (const MeterInfo& e : kMeterTable)
    if (e.seat && e.name == name)
      return (m.seats[static_cast<std::size_t>(seat - 1)].*e.seat = value, true);
  return false;
}

// Machine meters stand at the top level and seat meters in "seats", where seat 1 is item 0. The
// readers below undo this by adding 1 to the index.
json meters_json(const Meters& m) {
  json j = json::object();
  json seats = json::array({json::object(), json::object(), json::object()});
  for (const MeterEntry& e : meter_entries(m)) {
    if (e.seat == 0)
      j[e.name] = number(e.value);
    else
      seats[static_cast<std::size_t>(e.seat - 1)][e.name] = number(e.value);
  }
  j["seats"] = seats;
  return j;
}

json round_json(const RoundRecord& r) {
  json j;
  j["round"] = number(r.round);
  j["time"] = r.time;
  j["seat"] = r.seat;
  j["stop"] = r.stop;
  j["kind"] = outcome_kind_name(r.kind);
  j["lit"] = r.lit;
  j["paid_square"] = r.paid_square;
  json bets = json::array();
  for (const auto& b : r.bets) bets.push_back(numbers(b));
  j["bets"] = bets;
  j["payouts"] = numbers(r.payouts);
  j["credits_before"] = numbers(r.credits_before);
  j["credits_after"] = numbers(r.credits_after);
  j["won_before"] = numbers(r.won_before);
  j["won_after"] = numbers(r.won_after);
  j["reserve_before"] = number(r.reserve_before);
  j["reserve_after"] = number(r.reserve_after);
  j["fee"] = number(r.fee);
  j["draws"] = r.draws;
  return j;
}

// Absent fields get a default, so a partial record can still be read. An unknown kind name leaves
// the kind that a new RoundRecord has. The result goes into the recent list through restore()
// without touching the meters.
RoundRecord round_from_json(const nlohmann::json& j) {
  RoundRecord r;
  r.round = j.value("round", 0.0);
  r.time = j.value("time", std::int64_t{0});
  r.seat = j.value("seat", 1);
  r.stop = j.value("stop", 0);
  const std::string kind = j.value("kind", std::string("loss"));
  if (const std::optional<OutcomeKind> known = outcome_kind_named(kind)) r.kind = *known;
  if (j.contains("lit")) r.lit = j["lit"].get<std::vector<int>>();
  r.paid_square = j.value("paid_square", -1);
  if (j.contains("bets"))
    for (std::size_t s = 0; s < 3 && s < j["bets"].size(); ++s)
      read_numbers(j["bets"][s], r.bets[s]);
  if (j.contains("payouts")) read_numbers(j["payouts"], r.payouts);
  if (j.contains("credits_before")) read_numbers(j["credits_before"], r.credits_before);
  if (j.contains("credits_after")) read_numbers(j["credits_after"], r.credits_after);
  if (j.contains("won_before")) read_numbers(j["won_before"], r.won_before);
  if (j.contains("won_after")) read_numbers(j["won_after"], r.won_after);
  r.reserve_before = j.value("reserve_before", 0.0);
  r.reserve_after = j.value("reserve_after", 0.0);
  r.fee = j.value("fee", 0.0);
  if (j.contains("draws")) r.draws = j["draws"];
  return r;
}

// Registers itself with the machine, which the book_ functions use to find the books, and takes
// the present money as a provisional baseline. The machine must outlive the books, since they hold
// a reference to it.
Books::Books(Machine& m) : m_(m) {
  m_.books = this;
  begin_quietly();
}

Books::~Books() {
  // Clears the pointer only if it is still this object's, so that other books registered in the
  // meantime stay in place.
  if (m_.books == this) m_.books = nullptr;
}

// Without a clock the time follows the frame count, so a simulated run gets the same times
// whenever it is repeated. Multiplying before dividing keeps the milliseconds: at 30 frames per
// second, frame 1 is 33 ms and frame 90 is 3000 ms after the start.
std::int64_t Books::now() const {
  if (m_.services.clock) return m_.services.clock->now_ms();
  constexpr std::int64_t kStart = 1767225600000;  // 2026-01-01T00:00:00Z
  const int fps = m_.settings.frame_rate > 0 ? m_.settings.frame_rate : 30;
  return kStart + m_.engine.frame() * 1000 / fps;
}

// Loads kept books without making events. committed_ is set with meters_, so the next
// take_change() starts from the restored values instead of reporting them as new. Lists that are
// too long lose their oldest entries. Without a baseline, one is taken from the store as it stands
// at this call.
void Books::restore(const Meters& m, std::vector<RoundRecord> rounds,
                    std::vector<EventRecord> events, std::optional<Baseline> lifetime) {
  meters_ = m;
  committed_ = m;
  rounds_.assign(std::make_move_iterator(rounds.begin()), std::make_move_iterator(rounds.end()));
  while (rounds_.size() > kRecall) rounds_.pop_front();
  events_.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  while (events_.size() > kEventsKept) events_.pop_front();
  if (lifetime) {
    base_ = *lifetime;
    lifetime_ = true;
  } else {
    begin_quietly();
  }
}

// Credits and won points are kept as one sum per seat, because collecting moves points between
// them and must not look like a gain or loss. The meters are copied at the same moment as the
// money; balance() relies on the two belonging together. No event is logged and lifetime_ is left
// alone.
void Books::begin_quietly() {
  const Store& s = m_.s;
  for (int seat = 1; seat <= 3; ++seat)
    base_.seat_money[static_cast<std::size_t>(seat - 1)] = credits(s, seat) + won_points(s, seat);
  base_.reserve = s.reserve;
  base_.meters = meters_;
}

// The first call fixes the baseline and turns the identity checks on. A later call keeps that
// baseline, so earlier differences are not forgotten, and just logs the event with its reason.
void Books::begin(std::string_view reason) {
  if (!lifetime_) {
    begin_quietly();
    lifetime_ = true;
    baseline_changed_ = true;
  }
  json d;
  d["reason"] = reason;
  d["credits"] =
      json::array({number(credits(m_.s, 1)), number(credits(m_.s, 2)), number(credits(m_.s, 3))});
  d["reserve"] = number(m_.s.reserve);
  event(EventKind::books_began, std::move(d));
}

// The seat is used as an index without a check, so it must be 1 to 3. The machine's total and the
// seat's own must move together.
void Books::bet(int seat, double amount) {
  meters_.bet += amount;
  meters_.seats[static_cast<std::size_t>(seat - 1)].bet += amount;
}

// Reads the won points and round stakes from the store, so it has to run before the re-bet changes
// them. A seat with 40 won and a stake of 10 books 40 collected and 10 bet.
void Books::rebet(const Store& s) {
  collect(s);
  for (int seat = 1; seat <= 3; ++seat) bet(seat, seat_total_bet(s, seat));
}

// Must run while the won points are still in place. The collected meters take no part in
// balance(), as the move leaves the seat's sum unchanged.
void Books::collect(const Store& s) {
  for (int seat = 1; seat <= 3; ++seat) {
    const double w = won_points(s, seat);
    meters_.collected += w;
    meters_.seats[static_cast<std::size_t>(seat - 1)].collected += w;
  }
}

// Books a change already made to a seat's money. Going from 100 to 70 gives d = -30, and
// subtracting it adds 30 to credit_out, so both meters count upwards. An unchanged value moves no
// meter but is still logged; a seat outside 1 to 3 does nothing at all.
void Books::credit(int seat, double before, double after, EventKind how, json details) {
  if (seat < 1 || seat > 3) return;
  SeatMeters& sm = meters_.seats[static_cast<std::size_t>(seat - 1)];
  const double d = after - before;
  if (d > 0) {
    meters_.credit_in += d;
    sm.credit_in += d;
  } else if (d < 0) {
    meters_.credit_out -= d;
    sm.credit_out -= d;
  }
  json e;
  e["seat"] = seat;
  e["old"] = number(before);
  e["new"] = number(after);
  // Copied last, so a detail named like one of the three keys above replaces it.
  for (auto& [k, v] : details.items()) e[k] = v;
  event(how, std::move(e));
}

// The same split as for credits: a rise counts in reserve_in, a fall as a positive amount in
// reserve_out, and the event is logged even when nothing changed.
void Books::reserve(double before, double after, EventKind how) {
  const double d = after - before;
  if (d > 0) meters_.reserve_in += d;
  if (d < 0) meters_.reserve_out -= d;
  json e;
  e["old"] = number(before);
  e["new"] = number(after);
  event(how, std::move(e));
}

// balance() subtracts this meter from the expected reserve, so the same amount has to leave the
// reserve when it is booked.
void Books::overflow(double amount) { meters_.overflow_revenue += amount; }

// Takes the values that a settlement overwrites. Calling it after the payout would make the
// payouts in settled() come out as 0.
Books::Before Books::before() const {
  Before b;
  for (int seat = 1; seat <= 3; ++seat) {
    b.credits[static_cast<std::size_t>(seat - 1)] = credits(m_.s, seat);
    b.won[static_cast<std::size_t>(seat - 1)] = won_points(m_.s, seat);
  }
  b.reserve = m_.s.reserve;
  b.fee_revenue = m_.s.fee_revenue;
  return b;
}

// Call it once the payout and fee are in the store, but before the round's stakes, lamps and draws
// are cleared, since they are read from there. A seat's payout is the rise of its won points since
// before().
void Books::settled(const Before& b, OutcomeKind kind) {
  const Store& s = m_.s;
  RoundRecord r;
  r.time = now();
  r.seat = active_seat(s);
  r.stop = square_index(s.stop_square);
  r.kind = kind;
  double won = 0;
  for (int seat = 1; seat <= 3; ++seat) {
    const auto i = static_cast<std::size_t>(seat - 1);
    r.bets[i] = seat_bets(s, seat);
    r.credits_before[i] = b.credits[i];
    r.credits_after[i] = credits(s, seat);
    r.won_before[i] = b.won[i];
    r.won_after[i] = won_points(s, seat);
    r.payouts[i] = r.won_after[i] - r.won_before[i];
    meters_.seats[i].won += r.payouts[i];
    won += r.payouts[i];
  }
  for (int k = 0; k < kSquares; ++k)
    if (s.lamp_steady[static_cast<std::size_t>(k)] == 1 ||
        s.lamp_flashing[static_cast<std::size_t>(k)] == 1)
      r.lit.push_back(k);
  // The square whose payouts the seats received: the stop square or the paying square of a show.
  for (double candidate : {s.stop_square, s.min_uncovered_square}) {
    // The stop square is tried first. A square matches when the seats' potential payouts add up to
    // what was won: 20, 0 and 30 match a win of 50. In a character round they also match a win of
    // 80, the other 30 being the extra. If neither square matches, paid_square keeps its starting
    // value.
    const int k = square_index(candidate);
    if (k < 0 || won == 0) continue;
    double sum = 0;
    for (int seat = 1; seat <= 3; ++seat) sum += seat_payouts(s, seat)[static_cast<std::size_t>(k)];
    // A character show adds its extra on top of the square's payouts.
    if (sum != 0 && (sum == won || (kind == OutcomeKind::character && sum <= won))) {
      r.paid_square = k;
      break;
    }
  }
  r.reserve_before = b.reserve;
  r.reserve_after = s.reserve;
  r.fee = s.fee_revenue - b.fee_revenue;
  r.draws = json{{"rand1", number(s.unbet_draw)},          {"rand2", number(s.double_stakes_draw)},
                 {"rand3", number(m_.locals.square_draw)}, {"rand4", number(s.outcome_kind_draw)},
                 {"rand5", number(m_.locals.group_draw)},  {"rand6", number(s.side_draw)},
                 {"rand7", number(s.covered_draw)},        {"nkhongdat", number(s.unbet_count)}};

  meters_.games += 1;
  if (won > 0) meters_.games_won += 1;
  meters_.won += won;
  meters_.fee_revenue += r.fee;
  // With a stake of 30, a reserve going from 1000 to 1008 and a fee of 2, paid rises by 30 - 8 - 2
  // = 20. balance() then expects 1000 + 30 - 20 - 2 = 1008, so a settlement keeps the reserve's
  // identity by construction; the check is there to notice a reserve changed elsewhere without
  // booking.
  meters_.stakes += s.table_stake;
  // What left the reserve for the seats: the stakes it took less its change and the fee.
  meters_.paid += s.table_stake - (r.reserve_after - r.reserve_before) - r.fee;
  meters_.outcomes[static_cast<std::size_t>(kind)] += 1;
  // Taken after the games meter has counted this round, so the first round of new books is number
  // 1.
  r.round = meters_.games;

  // The sink and the staged copy come after every meter change above, so that both see totals
  // including this round. The record is moved into the recent list last, as r must not be used
  // after that.
  if (sink_) sink_->round(r, meters_);
  if (keep_changes_) staged_.push_back({r, meters_});
  rounds_.push_back(std::move(r));
  while (rounds_.size() > kRecall) rounds_.pop_front();
}

// Maps a store field's name to its booking. Both fields of a seat go through credit(), because the
// baseline holds their sum. Of the rest, one moves the reserve meters and four are logged without
// touching a meter; other names, and values that did not change, are ignored.
void Books::adjusted(std::string_view name, double before, double after) {
  if (before == after) return;
  for (int seat = 1; seat <= 3; ++seat) {
    const std::string digit = std::to_string(seat);
    if (name == "sotien" + digit || name == "diemtrung" + digit) {
      credit(seat, before, after, EventKind::adjustment);
      return;
    }
  }
  if (name == "tiendutru") {
    reserve(before, after, EventKind::adjustment);
    return;
  }
  if (name == "tiendoanhthu" || name == "doanhthu" || name == "phigame" || name == "tiendutrumax") {
    json e;
    e["name"] = name;
    e["old"] = number(before);
    e["new"] = number(after);
    event(EventKind::adjustment, std::move(e));
  }
}

namespace {

// Whole numbers as integers (the store keeps every value as a double): "1", not "1.0".
void whole_numbers_as_integers(json& j) {
  // Goes down through arrays and objects and rewrites the numbers in place. Fractions, non-finite
  // values and numbers too large to be exact stay floating.
  if (j.is_number_float()) {
    const double v = j.get<double>();
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15)
      j = static_cast<std::int64_t>(v);
  } else if (j.is_structured()) {
    for (json& child : j) whole_numbers_as_integers(child);
  }
}

}  // namespace

// Callers change the meters before calling this, since the record is passed on with the meters as
// they are now. The record is copied into staged_ before it is moved into the recent list.
void Books::event(EventKind kind, json details) {
  whole_numbers_as_integers(details);
  EventRecord e{now(), std::string(event_kind_name(kind)), std::move(details)};
  if (sink_) sink_->event(e, meters_);
  if (keep_changes_) staged_.push_back({e, meters_});
  keep(std::move(e));
}

void Books::keep(EventRecord e) {
  events_.push_back(std::move(e));
  while (events_.size() > kEventsKept) events_.pop_front();
}

// Uses meter differences since the baseline, so totals from before it do not matter. A seat that
// began with 100, bet 30 and won 50 should hold 120. A positive result means more money than the
// books explain, a negative one less.
Balance Books::balance() const {
  const Store& s = m_.s;
  const Meters& now = meters_;
  const Meters& then = base_.meters;
  Balance b;
  for (int seat = 1; seat <= 3; ++seat) {
    const auto i = static_cast<std::size_t>(seat - 1);
    const SeatMeters& a = now.seats[i];
    const SeatMeters& z = then.seats[i];
    const double expected = base_.seat_money[i] + (a.credit_in - z.credit_in) -
                            (a.credit_out - z.credit_out) - (a.bet - z.bet) + (a.won - z.won);
    b.seat_diff[i] = credits(s, seat) + won_points(s, seat) - expected;
  }
  // Stakes and operator additions raise the expected reserve; payouts, fees, overflow and operator
  // withdrawals lower it.
  const double expected = base_.reserve + (now.stakes - then.stakes) - (now.paid - then.paid) -
                          (now.fee_revenue - then.fee_revenue) -
                          (now.overflow_revenue - then.overflow_revenue) +
                          (now.reserve_in - then.reserve_in) - (now.reserve_out - then.reserve_out);
  b.machine_diff = s.reserve - expected;
  return b;
}

// Names the parts that are off, as in "seat 2 is off by -5 points", joined by semicolons; the text
// is empty when all differences are 0. Seventeen digits are enough to tell any two doubles apart,
// so a tiny rounding difference is not shown as 0.
std::string Balance::failures() const {
  std::string out;
  auto clause = [&](const std::string& what, double d) {
    if (d == 0) return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    if (!out.empty()) out += "; ";
    out += what + " is off by " + buf + " points";
  };
  for (int seat = 1; seat <= 3; ++seat)
    clause("seat " + std::to_string(seat), seat_diff[static_cast<std::size_t>(seat - 1)]);
  clause("the reserve", machine_diff);
  return out;
}

// Compares exactly, without a tolerance, over the table's rows and the outcome counts, so a meter
// added to the table is covered without a change here.
bool same_meters(const Meters& a, const Meters& b) {
  for (const MeterInfo& e : kMeterTable) {
    if (e.machine && a.*e.machine != b.*e.machine) return false;
    if (e.seat)
      for (std::size_t i = 0; i < 3; ++i)
        if (a.seats[i].*e.seat != b.seats[i].*e.seat) return false;
  }
  return a.outcomes == b.outcomes;
}

json baseline_json(const Baseline& b) {
  json j;
  j["seat_money"] = numbers(b.seat_money);
  j["reserve"] = number(b.reserve);
  j["meters"] = meters_json(b.meters);
  return j;
}

// Fills a local baseline and copies it out at the end, so a refused document leaves out untouched.
// Unknown meter names are skipped, and meters not named keep their starting values.
bool baseline_from_json(const nlohmann::json& j, Baseline& out) {
  if (!j.is_object() || !j.contains("seat_money") || !j.contains("reserve") ||
      !j.contains("meters"))
    return false;
  Baseline b;
  read_numbers(j["seat_money"], b.seat_money);
  if (!j["reserve"].is_number()) return false;
  b.reserve = j["reserve"].get<double>();
  const auto& m = j["meters"];
  if (!m.is_object()) return false;
  for (const auto& [name, v] : m.items()) {
    if (name == "seats" && v.is_array()) {
      for (std::size_t i = 0; i < 3 && i < v.size(); ++i)
        for (const auto& [sn, sv] : v[i].items())
          if (sv.is_number()) set_meter(b.meters, sn, static_cast<int>(i) + 1, sv.get<double>());
    } else if (v.is_number()) {
      set_meter(b.meters, name, 0, v.get<double>());
    }
  }
  out = b;
  return true;
}

// Subtracts field by field. With a snapshot of the same meters as b, the result is what was booked
// since that snapshot.
Meters meters_less(const Meters& a, const Meters& b) {
  Meters d;
  for (const MeterInfo& e : kMeterTable) {
    if (e.machine) d.*e.machine = a.*e.machine - b.*e.machine;
    if (e.seat)
      for (std::size_t i = 0; i < 3; ++i)
        d.seats[i].*e.seat = a.seats[i].*e.seat - b.seats[i].*e.seat;
  }
  for (std::size_t k = 0; k < kOutcomeKinds; ++k) d.outcomes[k] = a.outcomes[k] - b.outcomes[k];
  return d;
}

// The shift and day entries are the lifetime meters as they stood when the period began, not the
// period's own totals.
json period_marks_json(const PeriodMarks& p) {
  json j;
  j["shift"] = meters_json(p.shift);
  j["day"] = meters_json(p.day);
  j["day_number"] = p.day_number;
  return j;
}

namespace {

bool meters_from_json(const nlohmann::json& m, Meters& out) {
  if (!m.is_object()) return false;
  Meters r;
  for (const auto& [name, v] : m.items()) {
    if (name == "seats" && v.is_array()) {
      for (std::size_t i = 0; i < 3 && i < v.size(); ++i)
        for (const auto& [sn, sv] : v[i].items())
          if (sv.is_number()) set_meter(r, sn, static_cast<int>(i) + 1, sv.get<double>());
    } else if (v.is_number()) {
      set_meter(r, name, 0, v.get<double>());
    }
  }
  out = r;
  return true;
}

}  // namespace

bool period_marks_from_json(const nlohmann::json& j, PeriodMarks& out) {
  if (!j.is_object() || !j.contains("day_number") || !j["day_number"].is_number_integer())
    return false;
  PeriodMarks p;
  if (!j.contains("shift") || !meters_from_json(j["shift"], p.shift)) return false;
  if (!j.contains("day") || !meters_from_json(j["day"], p.day)) return false;
  p.day_number = j["day_number"].get<std::int64_t>();
  out = p;
  return true;
}

std::int64_t day_number(std::int64_t time_ms, int utc_offset_s, int day_starts_at) {
  // Moves the clock back by the starting hour, so that the day changes at that hour instead of
  // midnight. With a start at 6, 05:00 local time on the epoch's first day gives -3600 s and day
  // -1, and 06:00 gives day 0; plain division would give 0 for both.
  const std::int64_t local_s = time_ms / 1000 + utc_offset_s - std::int64_t{day_starts_at} * 3600;
  // Days before the epoch round down too.
  return local_s >= 0 ? local_s / 86400 : -((-local_s + 86399) / 86400);
}

Meters Books::meters(Period p) const {
  switch (p) {
    case Period::shift:
      return meters_less(meters_, periods_.shift);
    case Period::day:
      return meters_less(meters_, periods_.day);
    case Period::lifetime:
      break;
  }
  return meters_;
}

// The totals are taken before the mark moves, as afterwards the shift's meters would all be 0. The
// lifetime meters are not reset.
void Books::end_shift() {
  json d;
  d["totals"] = meters_json(meters(Period::shift));
  periods_.shift = meters_;
  periods_changed_ = true;
  event(EventKind::shift_ended, std::move(d));
}

// Cheap enough to call in every frame, as the same day returns at once. Any other number ends the
// day, even a lower one after the clock is set back, and several skipped days make one event under
// the old day's number. A negative stored day means that none has begun, so nothing is logged.
void Books::roll_day(std::int64_t day) {
  if (day == periods_.day_number) return;
  if (periods_.day_number >= 0) {
    json d;
    d["day"] = periods_.day_number;
    d["totals"] = meters_json(meters(Period::day));
    periods_.day = meters_;
    periods_.day_number = day;
    periods_changed_ = true;
    event(EventKind::day_ended, std::move(d));
    return;
  }
  // The first look of new books: the day begins with them.
  periods_.day = meters_;
  periods_.day_number = day;
  periods_changed_ = true;
}

// Hands over the changes since the last call and counts them as committed at once, so the caller
// must hold on to out: the next call will not give them again. The baseline and period marks are
// included only if they changed.
void Books::take_change(BooksChange& out) {
  out.records.clear();
  out.records.swap(staged_);
  out.before = committed_;
  out.after = meters_;
  committed_ = meters_;
  out.baseline.reset();
  if (baseline_changed_) out.baseline = base_;
  baseline_changed_ = false;
  out.periods.reset();
  if (periods_changed_) out.periods = periods_;
  periods_changed_ = false;
}

// A failed identity is reported ahead of a storage problem, because it needs an operator to clear
// it.
std::string Books::stopped_reason() const {
  if (!critical_.empty()) return critical_;
  return storage_problem_;
}

void Books::set_storage_problem(std::string why) {
  if (why == storage_problem_) return;
  storage_problem_ = std::move(why);
}

// After a failure it keeps returning false without checking again, so the error is logged once and
// does not vanish if the sums later happen to agree. The difference must be exactly what
// balanced() accepts for play to go on.
bool Books::check_identities(std::string_view when) {
  if (!critical_.empty()) return false;
  // Books that have not begun (a simulation's, a test's) have no starting values to hold to.
  if (!lifetime_) return true;
  const Balance b = balance();
  if (b.balanced()) return true;
  critical_ = "Critical memory error: the books do not reconcile (" + b.failures() +
              "). Play is stopped until an operator clears it.";
  json d;
  d["when"] = when;
  d["seats"] = numbers(b.seat_diff);
  d["reserve"] = number(b.machine_diff);
  d["failures"] = b.failures();
  event(EventKind::critical_memory_error, std::move(d));
  return false;
}

// Accepts the money as it now stands: the differences are kept in the event, and a new baseline is
// taken from the store while the meters run on. balance() has to come first, since against the new
// baseline it would find no difference.
void Books::clear_critical() {
  if (critical_.empty()) return;
  const Balance b = balance();
  json d;
  d["seats"] = numbers(b.seat_diff);
  d["reserve"] = number(b.machine_diff);
  critical_.clear();
  begin_quietly();
  lifetime_ = true;
  baseline_changed_ = true;
  event(EventKind::critical_memory_cleared, std::move(d));
}

// Reads names such as "day.NAME.2", meaning the day's meter NAME for seat 2; without a prefix the
// lifetime total is meant, without a number the machine's. The prefix is removed first, so that
// its dot is not taken for the one before the seat. A last part other than 1 to 3 gives no value.
std::optional<double> Books::meter(std::string_view name) const {
  Period period = Period::lifetime;
  if (name.starts_with("shift.")) {
    period = Period::shift;
    name.remove_prefix(6);
  } else if (name.starts_with("day.")) {
    period = Period::day;
    name.remove_prefix(4);
  }
  int seat = 0;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    const std::string_view tail = name.substr(dot + 1);
    if (tail != "1" && tail != "2" && tail != "3") return std::nullopt;
    seat = tail[0] - '0';
    name = name.substr(0, dot);
  }
  for (const MeterEntry& e : meter_entries(meters(period)))
    if (e.seat == seat && e.name == name) return e.value;
  return std::nullopt;
}

// The value is set with or without books. The old one is read first, because credits refers to the
// field that is overwritten.
void book_credits(Machine& m, int seat, double& credits, double value, EventKind how) {
  const double before = credits;
  credits = value;
  if (m.books) m.books->credit(seat, before, value, how);
}

void book_reserve(Machine& m, double value, EventKind how) {
  const double before = m.s.reserve;
  m.s.reserve = value;
  if (m.books) m.books->reserve(before, value, how);
}

// Settings move no meter; the old and new values are kept in the event alone.
void book_setting(Machine& m, double& field, double value, EventKind kind) {
  const double before = field;
  field = value;
  if (m.books) m.books->event(kind, json{{"old", number(before)}, {"new", number(value)}});
}

void book_event(Machine& m, EventKind kind, json details) {
  if (m.books) m.books->event(kind, std::move(details));
}

}  // namespace fr
