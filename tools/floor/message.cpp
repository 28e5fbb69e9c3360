/*
 * Turns the raw topic and bytes of one machine message into a Message that is a record, a status
 * or poison. parse_message runs the cheap checks first, on the topic, size and nesting, and only
 * then parses the JSON and hands the object to read_record or read_status. Those build their
 * result from small field readers that throw a Refusal at the first bad value, which parse_message
 * turns into the reason. A Message starts as poison and changes kind only once its whole body has
 * been read, so no half-read message passes for a good one.
 */
#include "floor/message.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "floor_link/floor_link.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxText = 64;
constexpr std::size_t kMaxMeters = 512;

// How deeply the bytes nest, counted before parsing, so that no parser ever recurses on them.
bool nesting_within(std::string_view s, int limit) {
  // Brackets inside strings do not count, so the scan follows quotes and escapes as JSON does.
  // With a limit of 2, [[1]] passes and [[[ fails at its third bracket. Whether brackets pair up
  // is left to the parser.
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : s) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string and brackets after it stay uncounted.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Thrown by the field readers below and caught in parse_message. It is not a std::exception, so it
// needs its own catch there.
struct Refusal {
  std::string why;
};

// A missing key yields a shared null, so callers see a missing key and an explicit null alike. The
// reference points into j otherwise and must not outlive it.
const json& field(const json& j, const char* k) {
  static const json missing;
  const auto it = j.find(k);
  return it == j.end() ? missing : *it;
}

// Both bounds are inclusive, and 3.0 is refused because it parses as a floating value. hi must not
// be negative, as it is cast to unsigned. Without that comparison 18446744073709551615 would read
// as -1, which the range of stop, -1 to 23, accepts.
std::int64_t integer(const json& j, const char* k, std::int64_t lo, std::int64_t hi) {
  const json& v = field(j, k);
  if (!v.is_number_integer()) throw Refusal{std::string(k) + " is not a whole number"};
  // Unsigned values above the signed range are refused before they are read as signed.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
    throw Refusal{std::string(k) + " is out of range"};
  const std::int64_t x = v.get<std::int64_t>();
  if (x < lo || x > hi) throw Refusal{std::string(k) + " is out of range"};
  return x;
}

// Only a missing key gives absent, which is not range-checked. A key present with null goes
// through integer and is refused.
std::int64_t integer_or(const json& j, const char* k, std::int64_t lo, std::int64_t hi,
                        std::int64_t absent) {
  return j.contains(k) ? integer(j, k, lo, hi) : absent;
}

double number(const json& v, const char* what) {
  if (!v.is_number()) throw Refusal{std::string(what) + " is not a number"};
  const double x = v.get<double>();
  // The bound lies below 2^53, about 9.007e15, so whole numbers within it are exact in a double.
  if (!std::isfinite(x) || std::fabs(x) > 1e15)
    throw Refusal{std::string(what) + " is out of range"};
  return x;
}

// The limit counts bytes, not letters: 33 two-byte UTF-8 letters make 66 and are refused. With
// required false, a missing or null value reads as an empty text.
std::string text(const json& j, const char* k, bool required = true) {
  const json& v = field(j, k);
  if (v.is_null() && !required) return {};
  if (!v.is_string()) throw Refusal{std::string(k) + " is not a text"};
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() > kMaxText) throw Refusal{std::string(k) + " is too long"};
  return s;
}

// depth is how many lists lie around the numbers. At depth 2, [[1,2],[3]] gives 6, while [1,2] is
// refused because 1 is not a list. A null in place of a list counts as 0.
double sum_numbers(const json& v, const char* what, int depth) {
  if (v.is_null()) return 0;
  if (!v.is_array()) throw Refusal{std::string(what) + " is not a list"};
  double total = 0;
  for (const json& x : v) total += depth > 1 ? sum_numbers(x, what, depth - 1) : number(x, what);
  return total;
}

// Reads both the meters and their changes, which differ only in value_key. A missing list is
// empty, but one bad entry refuses the whole message. Repeated names are kept as sent.
std::vector<MeterValue> meter_list(const json& body, const char* k, const char* value_key) {
  std::vector<MeterValue> out;
  const json& v = field(body, k);
  if (v.is_null()) return out;
  if (!v.is_array() || v.size() > kMaxMeters) throw Refusal{std::string(k) + " is not a list"};
  for (const json& m : v) {
    if (!m.is_object()) throw Refusal{std::string(k) + " holds something other than meters"};
    out.push_back({text(m, "name"), static_cast<int>(integer(m, "seat", 0, 3)),
                   number(field(m, value_key), value_key)});
  }
  return out;
}

void read_round(const json& r, RecordMessage& out) {
  if (!r.is_object()) throw Refusal{"a round record that is not an object"};
  out.round = integer(r, "round", 0, kMaxSeq);
  out.seat = static_cast<int>(integer_or(r, "seat", 0, 3, 1));
  out.stop = static_cast<int>(integer_or(r, "stop", -1, 23, 0));
  out.round_kind = text(r, "kind", false);
  // Called only for its check, as is paid_square below. The value itself travels on in out.record.
  integer_or(r, "time", 0, kMaxSeq, 0);
  out.stakes = sum_numbers(field(r, "bets"), "bets", 2);
  out.payouts = sum_numbers(field(r, "payouts"), "payouts", 1);
  const json& lit = field(r, "lit");
  if (!lit.is_null() && !lit.is_array()) throw Refusal{"lit is not a list"};
  // A null lit has no elements, so the loop does nothing for it.
  for (const json& l : lit)
    if (!l.is_number_integer()) throw Refusal{"lit holds something other than squares"};
  integer_or(r, "paid_square", -1, 23, -1);
  // This is the parsed object written out again, so spacing and key order may differ from what was
  // sent. The exact bytes are kept in body.
  out.record = r.dump();
}

void read_event(const json& r, RecordMessage& out) {
  if (!r.is_object()) throw Refusal{"an event record that is not an object"};
  out.event_kind = text(r, "kind");
  const json& d = field(r, "details");
  // Details may be of any JSON type. Missing or null ones become an empty object, so the text is
  // valid JSON either way.
  out.details = d.is_null() ? "{}" : d.dump();
}

// The money summary: every value a number or a list of numbers, as the books write it.
std::string read_state(const json& s) {
  if (s.is_null()) return {};
  if (!s.is_object()) throw Refusal{"state is not an object"};
  for (const auto& [k, v] : s.items()) {
    if (v.is_array()) {
      if (v.size() > 8) throw Refusal{"state." + k + " is too long"};
      for (const json& x : v) number(x, "state");
    } else {
      // An object nested in state ends up here and is refused as not a number.
      number(v, "state");
    }
  }
  return s.dump();
}

// The type decides how the record field is read. A commit needs none, and whatever it carries
// there is not looked at.
RecordMessage read_record(const json& body, std::string_view payload, std::int64_t now_ms) {
  RecordMessage out;
  out.generation = integer_or(body, "generation", 0, kMaxSeq, 0);
  out.seq = integer(body, "seq", 1, kMaxSeq);
  out.time = integer(body, "time", kEarliestMs, now_ms + kTimeSlackMs);
  out.type = text(body, "type");
  const json& rec = field(body, "record");
  if (out.type == "round")
    read_round(rec, out);
  else if (out.type == "event")
    read_event(rec, out);
  else if (out.type != "commit")
    throw Refusal{"type is not round, event or commit"};
  out.meters = meter_list(body, "meters", "value");
  out.delta = meter_list(body, "delta", "change");
  out.state = read_state(field(body, "state"));
  out.body = std::string(payload);
  return out;
}

StatusMessage read_status(const json& body, std::int64_t now_ms) {
  StatusMessage out;
  out.status = text(body, "status");
  if (!known_status(out.status)) throw Refusal{"status is not one a machine has"};
  // The optionals stay unset when the key is missing, so a sent 0 can be told from silence. An
  // explicit null is refused.
  if (body.contains("seq")) out.seq = integer(body, "seq", 0, kMaxSeq);
  if (body.contains("generation")) out.generation = integer(body, "generation", 0, kMaxSeq);
  if (body.contains("time"))
    out.time = integer(body, "time", now_ms - kTimeSlackMs, now_ms + kTimeSlackMs);
  out.interval = static_cast<int>(integer_or(body, "interval", 0, 3600, 0));
  if (body.contains("disabled")) {
    if (!body["disabled"].is_boolean()) throw Refusal{"disabled is not true or false"};
    out.disabled = body["disabled"].get<bool>();
  }
  return out;
}

}  // namespace

bool known_status(std::string_view s) {
  // Each hold's floor status (books/play_gate.h), and the last will's.
  for (const char* k : {"online", "offline", "locked", "door open", "out of service", "in service"})
    if (s == k) return true;
  return false;
}

Message parse_message(std::string_view topic, std::string_view payload, std::int64_t now_ms) {
  Message m;
  // For fruitring/m1/records the slashes are at 9 and 12, which gives the machine m1 and the leaf
  // records. With fruitring/records both searches find the same slash, so b <= a refuses it. Any
  // further slash falls inside the machine's name and is left to valid_machine_id.
  const auto a = topic.find('/'), b = topic.rfind('/');
  if (topic.substr(0, a) != "fruitring" || a == std::string_view::npos || b <= a) {
    m.reason = "not a machine's topic";
    return m;
  }
  m.machine = std::string(topic.substr(a + 1, b - a - 1));
  const std::string_view leaf = topic.substr(b + 1);
  if (!valid_machine_id(m.machine)) {
    // An id that failed its check is not passed on. Refusals after this point keep the machine, so
    // they can be tied to it.
    m.machine.clear();
    m.reason = "not a machine's topic";
    return m;
  }
  if (payload.size() > kMaxMessageBytes) {
    m.reason = "larger than " + std::to_string(kMaxMessageBytes) + " bytes";
    return m;
  }
  if (!nesting_within(payload, kMaxNesting)) {
    m.reason = "nested deeper than " + std::to_string(kMaxNesting);
    return m;
  }
  // With exceptions off, broken JSON gives a discarded value, which is not an object either, so
  // both cases share the reason below.
  const json body = json::parse(payload, nullptr, false);
  if (!body.is_object()) {
    m.reason = "not a JSON object";
    return m;
  }
  try {
    if (leaf == "records") {
      // The kind is set after the read. If read_record throws, the assignment never happens and
      // the message is still poison with an empty record.
      m.record = read_record(body, payload, now_ms);
      m.kind = Message::Kind::record;
    } else if (leaf == "status") {
      m.status = read_status(body, now_ms);
      m.kind = Message::Kind::status;
    } else {
      m.reason = "not a machine's topic";
    }
  } catch (const Refusal& r) {
    m.reason = r.why;
  } catch (const std::exception& e) {
    m.reason = std::string("unreadable: ") + e.what();
  }
  return m;
}

}  // namespace fr::floor
