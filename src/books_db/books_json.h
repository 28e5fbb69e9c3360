#pragma once
// The stored form of the books' records as JSON: the meters, a round record, an event's details
// and the identities' starting values, as the audit database, the journal, the tools and the
// audit pages write and read them. Kept here, beside the database, so that the rules and the
// books themselves compile no JSON.

#include <nlohmann/json.hpp>

#include "books/meters.h"
#include "books/records.h"

namespace fr {

// A number as the books write it: a whole number as an integer ("1", not "1.0").
nlohmann::ordered_json json_number(double v);

nlohmann::ordered_json meters_json(const Meters& m);
nlohmann::ordered_json round_json(const RoundRecord& r);
RoundRecord round_from_json(const nlohmann::json& j);
nlohmann::ordered_json baseline_json(const Baseline& b);
nlohmann::ordered_json period_marks_json(const PeriodMarks& p);
bool period_marks_from_json(const nlohmann::json& j, PeriodMarks& out);
bool baseline_from_json(const nlohmann::json& j, Baseline& out);

// An event's details as a JSON object, whole numbers as integers; and back (a value of another
// kind keeps its JSON text).
nlohmann::ordered_json details_json(const EventDetails& d);
EventDetails details_from_json(const nlohmann::ordered_json& j);

}  // namespace fr
