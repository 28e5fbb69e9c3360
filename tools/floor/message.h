#pragma once
// A message from a machine, checked before anything of it is stored: its topic, its size, how
// deeply it nests and every field the floor reads, each of its type and in its range. What fails
// is quarantined with its reason; nothing here can throw or crash on any bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fr::floor {

constexpr std::size_t kMaxMessageBytes = 64 * 1024;
constexpr int kMaxNesting = 16;
constexpr std::int64_t kMaxSeq = std::int64_t{1} << 53;
// A status's time within a day of now; a record's no later than a day from now and not before
// 2000 (a machine that was away from the floor for a week sends week-old records, rightly).
constexpr std::int64_t kTimeSlackMs = 24LL * 3600 * 1000;
constexpr std::int64_t kEarliestMs = 946684800000;  // 2000-01-01T00:00:00Z

struct MeterValue {
  std::string name;
  int seat = 0;
  double value = 0;
};

// A journal row as the floor keeps it.
struct RecordMessage {
  std::int64_t generation = 0, seq = 0, time = 0;
  std::string type;  // round, event or commit
  std::string body;  // the row as the machine sent it
  // type round
  std::int64_t round = 0;
  int seat = 1, stop = 0;
  std::string round_kind, record;  // the round as JSON text
  double stakes = 0, payouts = 0;
  // type event
  std::string event_kind, details;  // details as JSON text
  std::vector<MeterValue> meters, delta;
  std::string state;  // JSON text, empty when the row has none
};

struct StatusMessage {
  std::string status;
  std::optional<std::int64_t> seq, generation, time;
  int interval = 0;  // seconds between the machine's heartbeats, 0 when it does not say
  // Whether the floor has the machine disabled, as the machine holds it; unset when it does not
  // say (a machine of an older program, its last will).
  std::optional<bool> disabled;
};

struct Message {
  enum class Kind { record, status, poison };
  Kind kind = Kind::poison;
  std::string machine;
  RecordMessage record;
  StatusMessage status;
  std::string reason;  // why a poison message is refused
};

// Checks one message of topic fruitring/<machine>/records or .../status; now_ms bounds the
// record's time. Any other topic is poison too.
Message parse_message(std::string_view topic, std::string_view payload, std::int64_t now_ms);

// The statuses a machine publishes.
bool known_status(std::string_view s);

}  // namespace fr::floor
