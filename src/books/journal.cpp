/*
 * Turns a JournalBody into the JSON text of a journal row and back. Both readers go through the
 * one template read_body, which serves ordered and plain JSON alike, stops at the first wrong
 * field and gives the reason in why. The writer lets whole amounts out as integers through amount;
 * the reader takes either form back into a double.
 */
#include "books/journal.h"

#include <cmath>

namespace fr {
namespace {

using json = nlohmann::ordered_json;

// 77.0 becomes 77 and 77.1 stays a double; the bound lies below 2^53, up to which a double holds
// each whole number exactly.
json amount(double v) {
  if (std::trunc(v) == v && std::fabs(v) < 9e15) return static_cast<std::int64_t>(v);
  return v;
}

json meter_list(const std::vector<JournalMeter>& list, const char* field) {
  json out = json::array();
  for (const JournalMeter& m : list)
    out.push_back({{"name", m.name}, {"seat", m.seat}, {field, amount(m.amount)}});
  return out;
}

// A list that fails midway leaves the meters read so far in out; read_body drops the whole body
// then.
template <class J>
bool read_meters(const J& j, const char* field, std::vector<JournalMeter>& out, std::string& why) {
  if (!j.is_array()) return (why = std::string("\"") + field + "\" list missing", false);
  for (const auto& e : j) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("seat") ||
        !e["seat"].is_number_integer() || !e.contains(field) || !e[field].is_number())
      return (why = std::string("a malformed meter in its ") + field + " list", false);
    out.push_back({e["name"].template get<std::string>(), e["seat"].template get<int>(),
                   e[field].template get<double>()});
  }
  return true;
}

template <class J>
std::optional<JournalBody> read_body(const J& j, std::string& why) {
  if (!j.is_object()) return (why = "not a JSON object", std::nullopt);
  if (!j.contains("seq") || !j["seq"].is_number_integer())
    return (why = "a record without a sequence number", std::nullopt);
  JournalBody b;
  b.seq = j["seq"].template get<std::int64_t>();
  if (j.contains("time") && j["time"].is_number_integer())
    b.time = j["time"].template get<std::int64_t>();
  if (j.contains("type") && j["type"].is_string()) b.type = j["type"].template get<std::string>();
  if (b.type != "round" && b.type != "event" && b.type != "commit")
    return (why = "a record of no known type", std::nullopt);
  if (j.contains("record")) b.record = j["record"];
  // Only a commit goes without a record: a round with null or a commit with an object is refused
  // here, and so is a record that is an array or a number.
  if ((b.type == "commit") != b.record.is_null() || (!b.record.is_null() && !b.record.is_object()))
    return (why = "a record that does not match its type", std::nullopt);
  if (j.contains("meters") && !read_meters(j["meters"], "value", b.meters, why))
    return std::nullopt;
  if (j.contains("delta") && !read_meters(j["delta"], "change", b.delta, why)) return std::nullopt;
  if (j.contains("state")) b.state = j["state"];
  return b;
}

}  // namespace

std::string journal_text(const JournalBody& b) {
  json body;
  body["seq"] = b.seq;
  body["time"] = b.time;
  body["type"] = b.type;
  body["record"] = b.record;
  body["meters"] = meter_list(b.meters, "value");
  body["delta"] = meter_list(b.delta, "change");
  body["state"] = b.state;
  return body.dump();
}

std::optional<JournalBody> read_journal(std::string_view text, std::string& why) {
  // The false turns a parse error into a discarded value instead of an exception.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return (why = "not JSON", std::nullopt);
  return read_body(j, why);
}

std::optional<JournalBody> read_journal_json(const nlohmann::json& j, std::string& why) {
  return read_body(j, why);
}

}  // namespace fr
