/*
 * Turns the books' records into JSON and back. The writers build ordered JSON, so keys keep the
 * order they are set in, and pass their doubles through helpers that turn whole values into
 * integers. The readers undo this field by field: a round falls back to defaults for absent
 * fields, while a baseline or period marks are refused with false when a required part is missing.
 * Meters share one layout everywhere: machine-wide values at the top level, seat values in a
 * "seats" array of three objects. No state is kept between calls.
 */
#include "books_db/books_json.h"

#include <algorithm>
#include <cmath>

namespace fr {
namespace {

using json = nlohmann::ordered_json;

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

// Whole numbers as integers (the store keeps every value as a double): "1", not "1.0".
json whole(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15)
    return static_cast<std::int64_t>(v);
  // NaN and the infinities stay floating point here; the JSON library writes them out as null.
  return v;
}

// Fills only the places both sides have: two elements read into an array of three leave out[2] as
// it was, and extra elements are ignored. Elements must be numbers, as get throws on another type.
template <std::size_t N>
void read_numbers(const json& j, std::array<double, N>& out) {
  if (!j.is_array()) return;
  for (std::size_t i = 0; i < N && i < j.size(); ++i) out[i] = j[i].get<double>();
}

}  // namespace

json meters_json(const Meters& m) {
  json j = json::object();
  json seats = json::array({json::object(), json::object(), json::object()});
  for (const MeterEntry& e : meter_entries(m)) {
    // Seat 0 marks a machine-wide meter; seats 1 to 3 go to indexes 0 to 2, so seat 2 lands in
    // seats[1].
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
  json draws = json::object();
  for (const auto& [name, v] : r.draws) draws[name] = number(v);
  j["draws"] = draws;
  return j;
}

// Needs a JSON object: value() throws on anything else, and also when a key is there with a type
// that does not convert. Only an absent key takes the default.
RoundRecord round_from_json(const nlohmann::json& j) {
  RoundRecord r;
  r.round = j.value("round", 0.0);
  r.time = j.value("time", std::int64_t{0});
  r.seat = j.value("seat", 1);
  r.stop = j.value("stop", 0);
  const std::string kind = j.value("kind", std::string("loss"));
  // A kind name that is not known leaves the kind a fresh RoundRecord starts with.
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
  // This JSON type sorts its keys, so the draws come back in name order, not in the order
  // round_json wrote them.
  if (j.contains("draws") && j["draws"].is_object())
    for (const auto& [name, v] : j["draws"].items())
      if (v.is_number()) r.draws.emplace_back(name, v.get<double>());
  return r;
}

json baseline_json(const Baseline& b) {
  json j;
  j["seat_money"] = numbers(b.seat_money);
  j["reserve"] = number(b.reserve);
  j["meters"] = meters_json(b.meters);
  // Written only when it is not zero; a reader that finds no key keeps the default of a fresh
  // Baseline.
  if (b.rounding != 0) j["rounding"] = b.rounding;
  return j;
}

bool baseline_from_json(const nlohmann::json& j, Baseline& out) {
  if (!j.is_object() || !j.contains("seat_money") || !j.contains("reserve") ||
      !j.contains("meters"))
    return false;
  // Filled apart from the caller's object and copied at the end, so a refusal leaves out
  // untouched.
  Baseline b;
  read_numbers(j["seat_money"], b.seat_money);
  if (!j["reserve"].is_number()) return false;
  b.reserve = j["reserve"].get<double>();
  const auto& m = j["meters"];
  if (!m.is_object()) return false;
  for (const auto& [name, v] : m.items()) {
    if (name == "seats" && v.is_array()) {
      // Index 0 is seat 1, the reverse of the shift in meters_json.
      for (std::size_t i = 0; i < 3 && i < v.size(); ++i)
        for (const auto& [sn, sv] : v[i].items())
          if (sv.is_number()) set_meter(b.meters, sn, static_cast<int>(i) + 1, sv.get<double>());
    } else if (v.is_number()) {
      set_meter(b.meters, name, 0, v.get<double>());
    }
  }
  if (j.contains("rounding") && j["rounding"].is_number()) b.rounding = j["rounding"].get<double>();
  out = b;
  return true;
}

json json_number(double v) { return number(v); }

json period_marks_json(const PeriodMarks& p) {
  json j;
  j["shift"] = meters_json(p.shift);
  j["day"] = meters_json(p.day);
  j["day_number"] = p.day_number;
  return j;
}

namespace {

// Reads the layout meters_json writes. Entries that are not numbers are skipped, meters not named
// keep the values of a fresh Meters, and out changes only on success.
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
  // The day must be a JSON integer: 3 passes, 3.0 is refused.
  if (!j.is_object() || !j.contains("day_number") || !j["day_number"].is_number_integer())
    return false;
  PeriodMarks p;
  if (!j.contains("shift") || !meters_from_json(j["shift"], p.shift)) return false;
  if (!j.contains("day") || !meters_from_json(j["day"], p.day)) return false;
  p.day_number = j["day_number"].get<std::int64_t>();
  out = p;
  return true;
}

// Starts from an empty object, so no details give {} and not null.
json details_json(const EventDetails& d) {
  json j = json::object();
  for (const auto& [key, value] : d) {
    // The reference holds only until the next key is added, since ordered JSON may move its
    // entries then; it is used within this one pass.
    json& out = j[key];
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, double>) {
            out = whole(x);
          } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            // Set first so that an empty list is written as [] and not null.
            out = json::array();
            for (double e : x) out.push_back(whole(e));
          } else if constexpr (std::is_same_v<T, DetailValue::MeterSet>) {
            out = x ? meters_json(*x) : json(nullptr);
          } else if constexpr (std::is_same_v<T, DetailValue::StoredText>) {
            // Parses without exceptions: text that is not JSON gives a discarded value, which
            // becomes null below.
            out = json::parse(x.json, nullptr, false);
            if (out.is_discarded()) out = nullptr;
          } else {
            out = x;
          }
        },
        value.v);
  }
  return j;
}

// The kind of a value is judged from the JSON alone, so it can differ from what was written: a
// double 3.0 is stored as 3 and comes back as a long long. Anything but an object gives empty
// details.
EventDetails details_from_json(const json& j) {
  EventDetails d;
  if (!j.is_object()) return d;
  for (const auto& [key, v] : j.items()) {
    if (v.is_boolean()) {
      d.emplace_back(key, v.get<bool>());
    } else if (v.is_number_integer()) {
      // Tested before is_number, which is true for integers too and would turn them into doubles.
      d.emplace_back(key, DetailValue(v.get<long long>()));
    } else if (v.is_number()) {
      d.emplace_back(key, v.get<double>());
    } else if (v.is_string()) {
      // The empty check is needed because all_of holds for an empty array; [] is therefore kept as
      // text, not as a list of doubles.
      d.emplace_back(key, v.get<std::string>());
    } else if (v.is_array() && !v.empty() &&
               std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number(); })) {
      std::vector<double> list;
      for (const json& e : v) list.push_back(e.get<double>());
      d.emplace_back(key, std::move(list));
    } else {
      // Objects, nulls, empty and mixed arrays keep their JSON text. A meter set comes back this
      // way, and details_json parses the text into the same object again.
      d.emplace_back(key, DetailValue::StoredText{v.dump()});
    }
  }
  return d;
}

}  // namespace fr
