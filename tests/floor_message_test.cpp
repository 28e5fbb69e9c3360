// The collector's check of a machine's message: what passes, and for what each refused kind is
// refused. Every kind that once stalled or crashed the collector is a row.

#include <gtest/gtest.h>

#if FRUITRING_FLOOR
#include <nlohmann/json.hpp>
#include <string>

#include "books/play_gate.h"
#include "floor/message.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;
// The clock passed to parse_message in place of the real one, in milliseconds, so the age limits
// give the same answer whenever the test runs. It equals both times written in round_row.
constexpr std::int64_t kNow = 1799060000000;

// Returns a new valid round on each call, so a test can spoil its own copy. Since it passes
// unaltered, a refusal after one change can only come from that change.
json round_row() {
  return json::parse(R"({"generation": 1799000000000, "seq": 7, "time": 1799060000000,
    "type": "round", "record": {"round": 3, "time": 1799060000000, "seat": 1, "stop": 5,
    "kind": "win", "lit": [5], "paid_square": 5, "bets": [[1, 2], [0], [3]], "payouts": [20, 0, 0]},
    "meters": [{"name": "games", "seat": 0, "value": 3}],
    "delta": [{"name": "games", "seat": 0, "change": 1}],
    "state": {"credits": [1990, 2000, 2000], "reserve": 600004, "fee": 1}})");
}

TEST(FloorMessage, ARealRoundIsTakenWithWhatTheFloorReads) {
  const Message m = parse_message("fruitring/m01/records", round_row().dump(), kNow);
  ASSERT_EQ(m.kind, Message::Kind::record) << m.reason;
  EXPECT_EQ(m.machine, "m01");
  EXPECT_EQ(m.record.generation, 1799000000000);
  EXPECT_EQ(m.record.seq, 7);
  // Stakes are summed over all seats' bets: (1 + 2) + 0 + 3 = 6. The payouts below are summed the
  // same way: 20 + 0 + 0 = 20.
  EXPECT_EQ(m.record.stakes, 6);
  EXPECT_EQ(m.record.payouts, 20);
  EXPECT_EQ(m.record.stop, 5);
  // This stops the test on a wrong size, because indexing an empty vector on the next line would
  // be undefined.
  ASSERT_EQ(m.record.meters.size(), 1u);
  EXPECT_EQ(m.record.meters[0].value, 3);
  // A machine away from the floor for a week sends week-old records: they are taken.
  json old = round_row();
  // Only the outer time moves, back by 604,800,000 ms; the record's own time stays at kNow.
  old["time"] = kNow - 7LL * 24 * 3600 * 1000;
  EXPECT_EQ(parse_message("fruitring/m01/records", old.dump(), kNow).kind, Message::Kind::record);
}

TEST(FloorMessage, EveryPoisonKindIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    const char* pointer;  // the field changed, as a JSON pointer
    json value;
    const char* reason;
  };
  // Wrong type and wrong range give different reasons, so both are tried. 2^64-1 fits only an
  // unsigned 64-bit number and would turn into -1 if read as signed. The LL matters in the year
  // row: 365 * 24 * 3600 * 1000 is 31,536,000,000, beyond a 32-bit int. For reserve and bets the
  // reason names the enclosing field, not the member.
  const Case cases[] = {
      {"time as text", "/time", "noon", "time is not a whole number"},
      {"time a year ahead", "/time", kNow + 365LL * 24 * 3600 * 1000, "time is out of range"},
      {"round as text", "/record/round", "one", "round is not a whole number"},
      {"stop as text", "/record/stop", "three", "stop is not a whole number"},
      {"stop off the ring", "/record/stop", 24, "stop is out of range"},
      {"seat as text", "/record/seat", "one", "seat is not a whole number"},
      {"seq 2^63-1", "/seq", 9223372036854775807LL, "seq is out of range"},
      {"seq 2^64-1", "/seq", 18446744073709551615ULL, "seq is out of range"},
      {"seq -5", "/seq", -5, "seq is out of range"},
      {"seq 0", "/seq", 0, "seq is out of range"},
      {"seq as a fraction", "/seq", 1.5, "seq is not a whole number"},
      {"reserve as text", "/state/reserve", "lots", "state is not a number"},
      {"a meter as text", "/meters/0/value", "3", "value is not a number"},
      {"a meter's seat 9", "/meters/0/seat", 9, "seat is out of range"},
      {"a bet as text", "/record/bets/0/0", "x", "bets is not a number"},
      {"an unknown type", "/type", "jackpot", "type is not round, event or commit"},
      {"a long kind", "/record/kind", std::string(100, 'k'), "kind is too long"},
  };
  for (const Case& c : cases) {
    json row = round_row();
    // The path must name an existing field: on a misspelt key this operator adds a new member and
    // leaves the real one untouched.
    row[json::json_pointer(c.pointer)] = c.value;
    const Message m = parse_message("fruitring/m01/records", row.dump(), kNow);
    EXPECT_EQ(m.kind, Message::Kind::poison) << c.what;
    EXPECT_EQ(m.reason, c.reason) << c.what;
    // The payload does not hold the machine's name, so it must come from the topic and be kept
    // even when the message is refused.
    EXPECT_EQ(m.machine, "m01") << c.what;
  }
}

TEST(FloorMessage, SizeNestingAndTopicsAreBoundedBeforeParsing) {
  // Over 200,000 bytes and 100,000 levels deep, this breaks both limits; the reason expected shows
  // that size is checked first.
  const std::string deep =
      "{\"seq\": 1, \"record\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(parse_message("fruitring/m01/records", deep, kNow).reason, "larger than 65536 bytes");
  // Small and properly closed, so only depth is at fault: 17 arrays inside the outer object.
  const std::string nested =
      "{\"seq\": 1, \"record\": " + std::string(17, '[') + std::string(17, ']') + "}";
  EXPECT_EQ(parse_message("fruitring/m01/records", nested, kNow).reason, "nested deeper than 16");
  // Brackets inside a text do not count.
  json row = round_row();
  // Forty unclosed brackets would pass the limit of 16 if texts were counted, yet 40 characters is
  // still short enough for a kind.
  row["record"]["kind"] = std::string(40, '[');
  EXPECT_EQ(parse_message("fruitring/m01/records", row.dump(), kNow).kind, Message::Kind::record);
  // The payload is valid each time, so the topic alone causes the refusal: a space, a wildcard or
  // nothing as the machine, a foreign first level, an unknown leaf.
  for (const char* t : {"fruitring/m 1/records", "fruitring/+/records", "other/m01/records",
                        "fruitring/m01/commands", "fruitring//records"})
    EXPECT_EQ(parse_message(t, round_row().dump(), kNow).kind, Message::Kind::poison) << t;
  EXPECT_EQ(parse_message("fruitring/m01/records", "\xff\xfe not json", kNow).reason,
            "not a JSON object");
}

TEST(FloorMessage, AStatusIsOneAMachineHasWithAFreshTime) {
  const auto status = [](const json& j) {
    return parse_message("fruitring/m01/status", j.dump(), kNow);
  };
  const Message ok =
      status({{"status", "online"}, {"seq", 12}, {"time", kNow - 1000}, {"interval", 15}});
  ASSERT_EQ(ok.kind, Message::Kind::status) << ok.reason;
  EXPECT_EQ(*ok.status.seq, 12);
  EXPECT_EQ(ok.status.interval, 15);
  // A last will is handed to the broker at connection, before the loss it reports, so a status
  // must pass without seq, time or interval.
  EXPECT_EQ(status({{"status", "offline"}}).kind, Message::Kind::status);  // the last will
  EXPECT_EQ(status({{"status", 1}}).reason, "status is not a text");
  EXPECT_EQ(status({{"status", "jackpot"}}).reason, "status is not one a machine has");
  // Every status a hold gives is one a machine has (the service menu's too).
  for (const HoldRule& r : kHolds)
    EXPECT_EQ(status({{"status", std::string(r.floor_status)}}).kind, Message::Kind::status)
        << r.floor_status;
  EXPECT_FALSE(ok.status.disabled.has_value());
  // An empty optional does not equal true, so this also proves the field was read.
  EXPECT_EQ(status({{"status", "door open"}, {"disabled", true}}).status.disabled, true);
  EXPECT_EQ(status({{"status", "online"}, {"disabled", 1}}).reason,
            "disabled is not true or false");
  // Three days is too old for a status, though a record a week old is taken.
  EXPECT_EQ(status({{"status", "online"}, {"time", kNow - 3LL * 24 * 3600 * 1000}}).reason,
            "time is out of range");
}

}  // namespace
}  // namespace fr::floor
#endif
