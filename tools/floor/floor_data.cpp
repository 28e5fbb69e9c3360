#include "floor/floor_data.h"

#include <algorithm>
#include <set>

#include "books/events.h"
#include "floor/html.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

// One row a machine; today's stakes and payouts from the daily meters, kept as records arrive,
// so that the page costs the same at any number of rounds.
constexpr const char* kMachines = R"sql(
SELECT m.id, m.status, coalesce(to_char(m.last_seen, 'YYYY-MM-DD HH24:MI:SS'), ''),
  coalesce(m.state::text, '{}'), coalesce(t.bet, 0), coalesce(t.won, 0), coalesce(t.fee, 0),
  coalesce(d.stakes, 0), coalesce(d.payouts, 0), coalesce(a.alerts, ''), coalesce(e.kinds, ''),
  m.records,
  -- Silent for longer than two heartbeats (a minute when the machine never said its interval).
  m.status <> 'offline' AND m.heard IS NOT NULL AND m.heard < now() -
    make_interval(secs => 2 * CASE WHEN m.status_interval > 0 THEN m.status_interval ELSE 30 END
                  + 5),
  m.heard IS NULL AND m.command_key IS NOT NULL,
  coalesce(m.reported_seq > g.stored_seq AND m.reported_generation = m.generation
           AND m.status_time < now() - interval '1 minute', false)
FROM machines m
LEFT JOIN daily d ON d.machine = m.id AND d.day = current_date
LEFT JOIN generations g ON g.machine = m.id AND g.generation = m.generation
LEFT JOIN (SELECT machine, generation,
             max(value) FILTER (WHERE meter = 'bet') AS bet,
             max(value) FILTER (WHERE meter = 'won') AS won,
             max(value) FILTER (WHERE meter = 'fee_revenue') AS fee
           FROM meters WHERE seat = 0 AND meter IN ('bet', 'won', 'fee_revenue')
           GROUP BY 1, 2) t ON t.machine = m.id AND t.generation = m.generation
LEFT JOIN (SELECT machine, string_agg(kind || ': ' || detail, '|' ORDER BY id) AS alerts
           FROM alerts WHERE cleared IS NULL GROUP BY 1) a ON a.machine = m.id
-- The kinds of event booked today that raise an alert (few: found by the index on kind, time).
LEFT JOIN (SELECT machine, string_agg(DISTINCT kind, '|') AS kinds FROM events
           WHERE kind = ANY(string_to_array($1, '|'))
           AND time >= (extract(epoch FROM date_trunc('day', now())) * 1000)::bigint
           GROUP BY 1) e ON e.machine = m.id
WHERE $2 = '' OR m.id = $2
ORDER BY m.id)sql";

// The kinds of event that raise an alert for the day they are booked (books/events.def), as the
// machines' query takes them: "kind|kind".
std::string floor_alert_kinds() {
  std::string out;
  for (const EventInfo& e : kEventTable)
    if (!e.floor_alert.empty()) out += (out.empty() ? "" : "|") + std::string(e.kind);
  return out;
}

// The alerts of the kinds a machine booked today ("kind|kind"), each once, in the table's order.
void add_event_alerts(const std::string& booked, json& alerts) {
  std::set<std::string> kinds, said;
  for (std::size_t p = 0; p < booked.size();) {
    const std::size_t e = std::min(booked.find('|', p), booked.size());
    kinds.insert(booked.substr(p, e - p));
    p = e + 1;
  }
  for (const EventInfo& e : kEventTable)
    if (!e.floor_alert.empty() && kinds.count(std::string(e.kind)) &&
        said.insert(std::string(e.floor_alert)).second)
      alerts.push_back(e.floor_alert);
}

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

json alerts_of(const pqxx::row& r, const json& m, double threshold) {
  json alerts = json::array();
  const std::string st = m["status"];
  if (st == "offline") alerts.push_back("offline");
  if (st == "locked") alerts.push_back("locked: critical-memory error");
  if (st == "door open") alerts.push_back("door open");
  if (st == "out of service") alerts.push_back("out of service");
  if (r[12].as<bool>()) alerts.push_back("not heard from");
  if (r[13].as<bool>()) alerts.push_back("never connected");
  if (r[14].as<bool>()) alerts.push_back("records missing");
  add_event_alerts(r[10].as<std::string>(), alerts);
  if (m["return"].get<double>() > threshold && m["stakes"].get<double>() > 0)
    alerts.push_back("return over " + num(threshold * 100) + "%");
  const std::string a = r[9].as<std::string>();
  for (std::size_t p = 0; !a.empty() && p <= a.size();) {
    auto e = a.find('|', p);
    if (e == std::string::npos) e = a.size();
    alerts.push_back(a.substr(p, e - p));
    p = e + 1;
  }
  return alerts;
}

}  // namespace

json machines_data(pqxx::connection& db, const std::string& only) {
  pqxx::read_transaction w(db);
  const double threshold =
      w.exec1("SELECT value::double precision FROM floor_settings WHERE key = 'return_alert'")[0]
          .as<double>();
  json out = json::array();
  for (const auto& r : w.exec_params(kMachines, floor_alert_kinds(), only)) {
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
    m["return"] = m["stakes"].get<double>() > 0
                      ? m["payouts"].get<double>() / m["stakes"].get<double>()
                      : 0.0;
    m["records"] = r[11].as<long long>();
    m["alerts"] = alerts_of(r, m, threshold);
    out.push_back(std::move(m));
  }
  return out;
}

std::optional<json> machine_data(pqxx::connection& db, const std::string& id) {
  pqxx::read_transaction w(db);
  const auto head = w.exec_params("SELECT status, generation FROM machines WHERE id = $1", id);
  if (head.empty()) return std::nullopt;
  const auto generation = head[0][1].as<std::int64_t>();
  json m;
  m["id"] = id;
  m["status"] = head[0][0].as<std::string>();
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
