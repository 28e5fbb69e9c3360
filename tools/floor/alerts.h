#pragma once
// The floor's alerts: each one a row of the alerts table from when it is raised until it is
// resolved, whatever the date. A condition of a machine (offline, door open, not heard from ...)
// raises its alert while it holds and resolves it when it ends; an event of the events table that
// names a floor alert, and what the collector finds wrong (books rebuilt, a record changed, a
// message refused), raise one that an operator resolves. Every alert has a severity (critical,
// warning, notice), shown by shape and words as well as colour, and is acknowledged by an
// attendant or a manager with a note; both are booked in the operator log.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <string>
#include <string_view>
#include <vector>

#include "floor/language.h"
#include "floor/web_context.h"

namespace fr::floor {

enum class Severity : unsigned char { notice, warning, critical };

struct SeverityInfo {
  Severity severity;
  std::string_view stored;  // alerts.severity
  const char* words;        // shown (translated)
  const char* shape;        // shown before the words, so that colour is never the only sign
};
// Least severe first.
inline constexpr SeverityInfo kSeverities[] = {
    {Severity::notice, "notice", N_("notice"), "●"},
    {Severity::warning, "warning", N_("warning"), "◆"},
    {Severity::critical, "critical", N_("critical"), "▲"},
};

// How an alert of a kind ends.
enum class Ends : unsigned char { by_itself, by_operator };

// One row a kind of floor alert: its stored kind (alerts.kind), severity, words ("{}" takes the
// alert's detail) and how it ends; a condition also has the SQL that tells, for a machine m (with
// its generation g and lifetime meters r.bet, r.won, and the return threshold t), that it holds.
struct AlertKindInfo {
  std::string_view kind;
  Severity severity;  // for the events' alerts, the event's own severity instead
  const char* words;
  Ends ends;
  std::string_view holds;  // empty: not a condition
};
inline constexpr AlertKindInfo kAlertKinds[] = {
    {"locked", Severity::critical, N_("locked: play stopped"), Ends::by_itself,
     "m.status = 'locked'"},
    {"offline", Severity::warning, N_("offline"), Ends::by_itself, "m.status = 'offline'"},
    {"door open", Severity::warning, N_("door open"), Ends::by_itself, "m.status = 'door open'"},
    // Silent for longer than two heartbeats (a minute when the machine never said its interval).
    {"not heard from", Severity::warning, N_("not heard from"), Ends::by_itself,
     "m.status <> 'offline' AND m.heard IS NOT NULL AND m.heard < now() - make_interval(secs => "
     "2 * CASE WHEN m.status_interval > 0 THEN m.status_interval ELSE 30 END + 5)"},
    {"records missing", Severity::warning, N_("records missing"), Ends::by_itself,
     "coalesce(m.reported_seq > g.stored_seq AND m.reported_generation = m.generation AND "
     "m.status_time < now() - interval '1 minute', false)"},
    {"return over", Severity::warning, N_("return over {}%"), Ends::by_itself,
     "coalesce(r.bet > 0 AND r.won / r.bet > t, false)"},
    {"out of service", Severity::notice, N_("out of service"), Ends::by_itself,
     "m.status = 'out of service'"},
    {"in service", Severity::notice, N_("service menu open"), Ends::by_itself,
     "m.status = 'in service'"},
    {"never connected", Severity::notice, N_("never connected"), Ends::by_itself,
     "m.heard IS NULL AND m.command_key IS NOT NULL"},
    // Raised by events (books/events.def names the floor alert), and by the collector.
    {"books damaged", Severity::critical, N_("books damaged"), Ends::by_operator, ""},
    {"record changed", Severity::critical, N_("record changed"), Ends::by_operator, ""},
    {"books rebuilt", Severity::warning, N_("books rebuilt"), Ends::by_operator, ""},
    {"message refused", Severity::warning, N_("message refused"), Ends::by_operator, ""},
};

const SeverityInfo& severity_info(std::string_view stored);
// The kind's row; null for a kind of another program.
const AlertKindInfo* alert_kind(std::string_view kind);

// Brings the alerts table up to what holds now: conditions raised and ended, the new events'
// alerts raised; true when anything changed. Safe to run from several services at once.
bool keep_alerts(pqxx::work& w);

// A machine's open alerts (or every machine's, for an empty id), most severe first, as the pages
// and the API show them: id, machine, kind, severity, detail, raised, acknowledged, ends ...; at
// most limit of them (0: all).
nlohmann::json open_alerts(pqxx::transaction_base& w, const std::string& machine, int limit = 0);
// The open alerts of these machines (a page of the floor), most severe first.
nlohmann::json open_alerts_of(pqxx::transaction_base& w, const std::vector<std::string>& machines);
// An alert as the API has always listed it: its words, with the detail of a stored one.
std::string alert_text(const nlohmann::json& alert);

// The badge of an alert (shape, severity word, words) and, for an operator who may, the forms
// that acknowledge it with a note and resolve one that an operator ends.
std::string alert_badge(Lang lang, const nlohmann::json& alert);
std::string alert_rows(Lang lang, const nlohmann::json& alerts, const Session& s,
                       bool machine_column);

void get_alerts(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void get_alert_history(WebContext& ctx, const httplib::Request& req, httplib::Response& res);
void post_alert(WebContext& ctx, const httplib::Request& req, httplib::Response& res);

}  // namespace fr::floor
