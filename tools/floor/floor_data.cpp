/*
 * Turns rows of the floor's database into JSON, for a list of machines or for one. The list path
 * collects the open alerts first, keyed by machine, then runs one query over the machines and
 * attaches each one's alerts while building its object. The single-machine path looks up the
 * machine's generation and uses it to pick the meters, rounds and events. Each of the two opens
 * its own read transaction, so the connection must have no other transaction open when they are
 * called.
 */
#include "floor/floor_data.h"

#include <map>

#include "floor/alerts.h"
#include "floor/commands.h"
#include "floor/html.h"

namespace fr::floor {

// Grouping to one row per machine and generation before the join keeps a machine from appearing
// once per meter. The text needs the machines table under the alias m before it, and its totals
// are null for a machine without such meters, so the queries wrap them in coalesce.
const char* const kLifetimeTotals = R"sql(
LEFT JOIN (SELECT machine, generation,
             max(value) FILTER (WHERE meter = 'bet') AS bet,
             max(value) FILTER (WHERE meter = 'won') AS won,
             max(value) FILTER (WHERE meter = 'fee_revenue') AS fee
           FROM meters WHERE seat = 0 AND meter IN ('bet', 'won', 'fee_revenue')
           GROUP BY 1, 2) t ON t.machine = m.id AND t.generation = m.generation
)sql";

namespace {

using json = nlohmann::json;

// One row a machine; today's stakes and payouts from the daily meters, kept as records arrive,
// so that the page costs the same at any number of rounds. Its alerts are the open ones of the
// alerts table (tools/floor/alerts.h keeps them).
const std::string kMachines =
    R"sql(
SELECT m.id, m.status, coalesce(to_char(m.last_seen, 'YYYY-MM-DD HH24:MI:SS'), ''),
  coalesce(m.state::text, '{}'), coalesce(t.bet, 0), coalesce(t.won, 0), coalesce(t.fee, 0),
  coalesce(d.stakes, 0), coalesce(d.payouts, 0), m.floor_disabled, coalesce(pc.command, ''),
  m.records
FROM machines m
LEFT JOIN daily d ON d.machine = m.id AND d.day = current_date
)sql" +
    std::string(kLifetimeTotals) +
    R"sql(LEFT JOIN (SELECT DISTINCT ON (machine) machine, command FROM commands WHERE state = 'pending'
           ORDER BY machine, id DESC) pc ON pc.machine = m.id
WHERE $1 = '' OR m.id = $1
ORDER BY m.id)sql";

// Parses without exceptions: text that is not valid JSON, or not an object, leaves credits and
// reserve at 0. Credits are summed over the numeric entries, so [10, "x", 2.5] gives 12.5.
json state_money(const std::string& text, json& m) {
  const json state = json::parse(text, nullptr, false);
  double credits = 0;
  if (state.is_object() && state.contains("credits") && state["credits"].is_array())
    for (const auto& c : state["credits"])
      if (c.is_number()) credits += c.get<double>();
  m["credits"] = credits;
  const auto reserve = state.is_object() ? state.find("reserve") : state.end();
  m["reserve"] = state.is_object() && reserve != state.end() && reserve->is_number()
                     ? reserve->get<double>()
                     : 0.0;
  return state;
}

}  // namespace

json machines_data(pqxx::connection& db, const std::string& only) {
  pqxx::read_transaction w(db);
  std::map<std::string, json> alerts;
  for (auto& a : open_alerts(w, only)) {
    auto& list = alerts[a["machine"].get<std::string>()];
    // A machine's first alert finds the null value that the map's operator[] has just made.
    if (list.is_null()) list = json::array();
    list.push_back(std::move(a));
  }
  json out = json::array();
  // Columns are read by position, so a change to the select list of kMachines must be matched
  // here; an empty name selects every machine.
  for (const auto& r : w.exec_params(kMachines, only)) {
    json m;
    m["id"] = r[0].as<std::string>();
    m["status"] = r[1].as<std::string>();
    m["last_seen"] = r[2].as<std::string>();
    state_money(r[3].as<std::string>(), m);
    m["stakes"] = r[4].as<double>();
    m["payouts"] = r[5].as<double>();
    m["fee_revenue"] = r[6].as<double>();
    m["stakes_today"] = r[7].as<double>();
    m["payouts_today"] = r[8].as<double>();
    // Paid over staked, as a fraction: 190 paid on 200 staked gives 0.95, and no stakes give 0
    // instead of a division by zero.
    m["return"] = m["stakes"].get<double>() > 0
                      ? m["payouts"].get<double>() / m["stakes"].get<double>()
                      : 0.0;
    m["records"] = r[11].as<long long>();
    m["disabled"] = r[9].is_null() ? json() : json(r[9].as<bool>());
    m["pending_command"] = r[10].as<std::string>();
    const auto it = alerts.find(m["id"].get<std::string>());
    m["alert_items"] = it == alerts.end() ? json::array() : it->second;
    json words = json::array();
    for (const auto& a : m["alert_items"]) words.push_back(alert_text(a));
    m["alerts"] = words;
    out.push_back(std::move(m));
  }
  return out;
}

std::optional<json> machine_data(pqxx::connection& db, const std::string& id, bool with_books) {
  pqxx::read_transaction w(db);
  const auto head = w.exec_params("SELECT status, generation FROM machines WHERE id = $1", id);
  // An unknown machine gives no value, unlike a known one without records, which gives empty
  // lists.
  if (head.empty()) return std::nullopt;
  // Meters, rounds and events below are restricted to this generation, so those kept from another
  // one are not mixed in.
  const auto generation = head[0][1].as<std::int64_t>();
  json m;
  m["id"] = id;
  m["status"] = head[0][0].as<std::string>();
  m["alert_items"] = open_alerts(w, id);
  m["commands"] = machine_commands(w, id);
  if (!with_books) return m;
  json meters = json::array();
  for (const auto& r : w.exec_params("SELECT meter, seat, value FROM meters WHERE machine = $1 "
                                     "AND generation = $2 ORDER BY seat, meter",
                                     id, generation))
    meters.push_back({{"meter", r[0].as<std::string>()},
                      {"seat", r[1].as<int>()},
                      {"value", r[2].as<double>()}});
  m["meters"] = meters;
  json rounds = json::array();
  for (const auto& r :
       w.exec_params("SELECT record::text FROM rounds WHERE machine = $1 AND generation = $2 "
                     "ORDER BY seq DESC LIMIT 100",
                     id, generation))
    rounds.push_back(json::parse(r[0].as<std::string>(), nullptr, false));
  m["rounds"] = rounds;
  json events = json::array();
  for (const auto& r :
       w.exec_params("SELECT seq, time, kind, details::text FROM events WHERE machine = $1 "
                     "AND generation = $2 ORDER BY seq DESC LIMIT 100",
                     id, generation))
    events.push_back({{"seq", r[0].as<long long>()},
                      {"time", r[1].as<long long>()},
                      {"kind", r[2].as<std::string>()},
                      {"details", json::parse(r[3].as<std::string>(), nullptr, false)}});
  m["events"] = events;
  return m;
}

}  // namespace fr::floor
