/*
 * Keeps the alerts table in step with the machines and serves it to operators. keep_alerts works
 * inside its caller's transaction: one statement raises and clears the alerts whose conditions
 * come from kAlertKinds, a second turns booked events from kEventTable into alerts that stay open
 * until an operator resolves them. The readers select kAlertColumns and pass the rows through
 * alert_json, whose object feeds the badge, the tables and the plain text alike. post_alert is the
 * operator's way to change a row: it locks it, updates it, books the action in the same
 * transaction, commits and then signals the change.
 */
#include "floor/alerts.h"

#include <regex>

#include "books/events.h"
#include "floor/auth.h"
#include "floor/html.h"
#include "floor/roles.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

// Counted in bytes after trimming, while the form's maxlength counts characters: 300 two-byte
// letters are 600 bytes and are refused. The form and the refusal text in post_alert spell out 500
// themselves, so change them together.
constexpr std::size_t kNoteLimit = 500;
constexpr int kPage = 100;  // alerts a page shows at once

// The words have to be the stored names in kSeverities, because severity_info takes an unknown
// word for a warning and event_alert_params would then rank it wrongly.
std::string_view severity_of(EventAlert a) {
  switch (a) {
    case EventAlert::critical:
      return "critical";
    case EventAlert::warning:
      return "warning";
    default:
      return "notice";
  }
}

// Every condition of kAlertKinds, as one row per machine and condition that holds now.
std::string conditions_sql() {
  // The rows of the VALUES list in the statement below, in the order condition, severity, detail,
  // holds.
  std::string values;
  for (const AlertKindInfo& k : kAlertKinds) {
    // A kind without a holds expression cannot be tested in SQL; condition_kinds has to leave out
    // the same kinds.
    if (k.holds.empty()) continue;
    // The table's texts go into the statement as they stand, so a kind must not contain a single
    // quote, and holds may use the aliases in scope there: m, g, r and t. For "return over" the
    // detail is the limit in percent, so the default 0.98 gives 98.
    values += std::string(values.empty() ? "" : ",\n") + "('" + std::string(k.kind) + "', '" +
              std::string(kSeverities[static_cast<int>(k.severity)].stored) + "', " +
              (k.kind == "return over" ? "round(t * 100)::text" : "''") + ", " +
              std::string(k.holds) + ")";
  }
  // One statement does both directions from the same view of the data: cur is what holds now,
  // raised adds what has no open alert yet, ended clears open alerts that no longer hold. A holds
  // that comes out null counts as not holding, which matters as the left joins give nulls for a
  // machine without a generation row or meters. ON CONFLICT covers another transaction raising the
  // same alert meanwhile. The result is the number of rows raised and cleared together.
  return R"sql(
WITH threshold AS (
  SELECT coalesce((SELECT value::double precision FROM floor_settings WHERE key = 'return_alert'),
                  0.98) AS t),
cur AS (
  SELECT m.id AS machine, c.condition, c.severity, c.detail
  FROM machines m
  LEFT JOIN generations g ON g.machine = m.id AND g.generation = m.generation
  LEFT JOIN LATERAL (
    SELECT max(value) FILTER (WHERE meter = 'bet') AS bet,
           max(value) FILTER (WHERE meter = 'won') AS won
    FROM meters WHERE machine = m.id AND generation = m.generation AND seat = 0
    AND meter IN ('bet', 'won')) r ON true
  CROSS JOIN threshold
  CROSS JOIN LATERAL (VALUES )sql" +
         values + R"sql() AS c(condition, severity, detail, holds)
  WHERE c.holds),
raised AS (
  INSERT INTO alerts(machine, kind, detail, severity, condition)
  SELECT machine, condition, detail, severity, condition FROM cur
  -- Most already are: only the new ones take an id.
  WHERE NOT EXISTS (SELECT 1 FROM alerts a WHERE a.cleared IS NULL AND a.machine = cur.machine
                    AND a.condition = cur.condition)
  ORDER BY 1, 2
  ON CONFLICT (machine, condition) WHERE cleared IS NULL AND condition IS NOT NULL DO NOTHING
  RETURNING 1),
ended AS (
  UPDATE alerts a SET cleared = now() WHERE a.cleared IS NULL
  AND a.condition = ANY(string_to_array($1, '|'))
  AND NOT EXISTS (SELECT 1 FROM cur WHERE cur.machine = a.machine AND cur.condition = a.condition)
  RETURNING 1)
SELECT (SELECT count(*) FROM raised) + (SELECT count(*) FROM ended))sql";
}

// The $1 of conditions_sql: the conditions it may clear, joined by '|', so a kind must not contain
// that sign. Open alerts with another condition, such as the "event:" ones, are left alone because
// they are not in this list.
std::string condition_kinds() {
  std::string out;
  for (const AlertKindInfo& k : kAlertKinds)
    if (!k.holds.empty()) {
      if (!out.empty()) out += '|';
      out.append(k.kind);
    }
  return out;
}

// The events that raise a floor alert, beyond the newest one an alert of their machine and words
// was raised or extended for: a new alert, or the open one extended (more severe when the event
// is). An old event that comes late, behind that, raises nothing again.
constexpr const char* kEventAlerts = R"sql(
WITH k AS (
  SELECT * FROM unnest(string_to_array($1, '|'), string_to_array($2, '|'),
                       string_to_array($3, '|'), string_to_array($4, '|'))
    AS k(kind, words, severity, sentence)),
fresh AS (
  SELECT DISTINCT ON (e.machine, k.words) e.machine, e.generation, e.seq, k.words, k.sentence,
    substring(max(k.severity) OVER (PARTITION BY e.machine, k.words) FROM 2) AS severity
  FROM events e JOIN k ON k.kind = e.kind
  -- Found by the index on kind: few events are of these kinds.
  WHERE e.kind = ANY(string_to_array($1, '|')) AND NOT EXISTS (SELECT 1 FROM alerts a WHERE a.machine = e.machine
                    AND a.condition = 'event:' || k.words
                    AND (a.generation, a.last_seq) >= (e.generation, e.seq))
  ORDER BY e.machine, k.words, e.generation DESC, e.seq DESC),
raised AS (
  INSERT INTO alerts(machine, kind, detail, severity, condition, generation, first_seq, last_seq)
  SELECT machine, words, sentence, severity, 'event:' || words, generation, seq, seq FROM fresh
  ORDER BY 1, 2
  ON CONFLICT (machine, condition) WHERE cleared IS NULL AND condition IS NOT NULL
  DO UPDATE SET generation = excluded.generation, last_seq = excluded.last_seq,
    detail = excluded.detail, severity = CASE WHEN position(excluded.severity IN
      'notice warning critical') > position(coalesce(alerts.severity, 'notice') IN
      'notice warning critical') THEN excluded.severity ELSE alerts.severity END
  RETURNING 1)
SELECT count(*) FROM raised)sql";

// The events' floor alerts as kEventAlerts takes them. The severities are given with their rank
// before them ("1notice", "2warning", "3critical"), so that the greatest is the most severe.
struct EventAlertParams {
  // Parallel lists joined by '|': the n-th entries of the four belong to the same event, and
  // unnest pairs them again by position.
  std::string kinds, words, severities, sentences;
};
EventAlertParams event_alert_params() {
  EventAlertParams p;
  for (const EventInfo& e : kEventTable) {
    if (e.floor_alert.empty()) continue;
    // Taken before anything is added, since the first add makes p.kinds non-empty and the other
    // three lists would then start with a stray separator.
    const bool first = p.kinds.empty();
    const std::string_view sev = severity_of(e.alert);
    // Relies on the severity enum counting up from the mildest: critical is 2, so its rank is 3
    // and the entry becomes "3critical". Compared as bare words, "warning" would come after
    // "critical" and win the max; the query cuts the digit off again.
    const int rank = static_cast<int>(severity_info(sev).severity) + 1;
    // Appended in place: GCC 12 warns (-Wrestrict) of "|" + std::string here.
    const auto add = [first](std::string& out, std::string_view v) {
      // Decided by the event's place and not by whether the list is empty, so an empty sentence
      // still holds its position.
      if (!first) out += '|';
      out.append(v);
    };
    add(p.kinds, e.kind);
    add(p.words, e.floor_alert);
    add(p.severities, std::to_string(rank) + std::string(sev));
    add(p.sentences, e.sentence);
  }
  return p;
}

// Takes off one leading rank digit: "3critical" becomes "critical", while "critical" and an empty
// text stay as they are.
std::string_view unranked(std::string_view sev) {
  return !sev.empty() && sev[0] >= '0' && sev[0] <= '9' ? sev.substr(1) : sev;
}

// Valid UTF-8 without NUL or other control characters but line ends and tabs: what an operator
// types into a note, and all the database takes.
bool plain_text(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // One-byte characters are settled here; the rest of the loop deals with sequences of two to
    // four bytes.
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f) return false;
      ++i;
      continue;
    }
    // The number of continuation bytes the lead byte calls for. Zero means it cannot start a
    // character: a stray continuation byte, 0xc0 or 0xc1 (which could only start overlong forms),
    // or anything above 0xf4.
    const std::size_t n = c >= 0xc2 && c <= 0xdf   ? 1
                          : c >= 0xe0 && c <= 0xef ? 2
                          : c >= 0xf0 && c <= 0xf4 ? 3
                                                   : 0;
    // i + n is the index of the last byte of the character, so a text cut off in the middle is
    // refused and the reads below stay inside the string. A lone 0xc3 gives 0 + 1 >= 1 and fails.
    if (n == 0 || i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    // No overlong forms, surrogates or code points past U+10FFFF.
    const auto d = static_cast<unsigned char>(s[i + 1]);
    // The second byte is enough to tell: e0 80 would be overlong, ed a0 begins the surrogate
    // U+D800, and f4 90 begins U+110000.
    if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0) || (c == 0xf0 && d < 0x90) ||
        (c == 0xf4 && d >= 0x90))
      return false;
    i += n + 1;
  }
  return true;
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  // Both ends are inclusive, hence the + 1: "  ok\n" has its first kept character at 2 and its
  // last at 3, which gives a length of 2.
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Reads the columns by position, in the order of kAlertColumns; change the two together. Times and
// names that are null become empty strings, so users of the object test for emptiness. The detail,
// note and resolution are read without a null test and must not be null, or the conversion throws.
json alert_json(const pqxx::row& r) {
  json a;
  a["id"] = r[0].as<long long>();
  a["machine"] = r[1].as<std::string>();
  a["kind"] = r[2].as<std::string>();
  a["detail"] = r[3].as<std::string>();
  const AlertKindInfo* k = alert_kind(a["kind"].get<std::string>());
  // A row without a severity takes that of its kind, or "warning" when the kind is not in the
  // table, which agrees with the fallback in kSeverityOrder.
  a["severity"] = r[4].is_null() ? std::string(k ? kSeverities[static_cast<int>(k->severity)].stored
                                                 : std::string_view("warning"))
                                 : std::string(unranked(r[4].as<std::string>()));
  a["raised"] = r[5].as<std::string>();
  a["acknowledged"] = r[6].is_null() ? "" : r[6].as<std::string>();
  a["acknowledged_by"] = r[7].is_null() ? "" : r[7].as<std::string>();
  a["note"] = r[8].as<std::string>();
  a["cleared"] = r[9].is_null() ? "" : r[9].as<std::string>();
  a["resolved_by"] = r[10].is_null() ? "" : r[10].as<std::string>();
  a["resolution"] = r[11].as<std::string>();
  // A kind outside the table counts as ended by the operator; post_alert decides the same way, so
  // the button shown and the request accepted agree.
  a["ends"] = !k || k->ends == Ends::by_operator ? "by_operator" : "by_itself";
  return a;
}

constexpr const char* kAlertColumns =
    "id, machine, kind, detail, severity, to_char(raised, 'YYYY-MM-DD HH24:MI:SS'), "
    "to_char(acknowledged, 'YYYY-MM-DD HH24:MI:SS'), acknowledged_by, note, "
    "to_char(cleared, 'YYYY-MM-DD HH24:MI:SS'), resolved_by, resolution";

// Most severe first, then the ones nobody acknowledged, then the oldest.
constexpr const char* kSeverityOrder =
    "CASE coalesce(substring(severity FROM '[a-z]+'), 'warning') WHEN 'critical' THEN 0 "
    "WHEN 'warning' THEN 1 ELSE 2 END";

// The words of an alert in the language, its detail filled in where the words take it.
std::string alert_words(Lang lang, const json& a) {
  const std::string kind = a["kind"], detail = a["detail"];
  const AlertKindInfo* k = alert_kind(kind);
  // A kind that is not in the table is shown as stored, without translation. The result is not
  // escaped; that is left to the caller.
  const std::string words = k ? tr(lang, k->words) : kind;
  if (words.find("{}") != std::string::npos) return fill(words, {detail});
  return words;
}

// Empty when the words already carry the detail, so that it is not shown twice. The test here is
// on the untranslated words while alert_words tests the translated ones, so a translation has to
// keep the {} or the detail shows in neither place.
std::string alert_detail(Lang lang, const json& a) {
  const std::string kind = a["kind"], detail = a["detail"];
  const AlertKindInfo* k = alert_kind(kind);
  if (detail.empty() || (k && std::string_view(k->words).find("{}") != std::string_view::npos))
    return {};
  return tr(lang, detail);  // an event's sentence is in the catalogue; the collector's are not
}

// Where the browser goes after a form. The whole value has to be the alerts page or a machine's
// page, which keeps the redirect on this site; a missing or different value leads to /alerts.
std::string back_to(const httplib::Request& req) {
  static const std::regex ok(R"(/alerts|/machine/[A-Za-z0-9_-]{1,64})");
  const std::string b = req.get_param_value("back");
  return std::regex_match(b, ok) ? b : "/alerts";
}

// The title is translated here, but why has to come translated already.
void answer(httplib::Response& res, Lang lang, const Session& s, int status,
            const std::string& why) {
  error_page(res, lang, s, status, tr(lang, "Alerts"), why, "/alerts");
}

std::string alerts_nav(Lang lang) {
  return std::string("<p class=\"tabs\"><a href=\"/alerts\">") + tr(lang, "Open alerts") +
         "</a> <a href=\"/alerts/history\">" + tr(lang, "Alert history") + "</a></p>";
}

}  // namespace

// Accepts the word with or without its rank digit. An unknown word gives the entry for warning, so
// callers get a usable reference into the table without a check.
const SeverityInfo& severity_info(std::string_view stored) {
  stored = unranked(stored);
  for (const SeverityInfo& s : kSeverities)
    if (s.stored == stored) return s;
  return kSeverities[1];
}

// Null for a kind outside the table, which is normal for rows raised from events, whose kind is
// the event's floor_alert words; callers have to test for it.
const AlertKindInfo* alert_kind(std::string_view kind) {
  for (const AlertKindInfo& k : kAlertKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// Returns whether an alert was raised, cleared or extended. Committing is left to the caller, so
// nothing is visible to others before that.
bool keep_alerts(pqxx::work& w) {
  // Built on the first call and kept, since the texts depend on the tables alone.
  static const std::string conditions = conditions_sql(), kinds = condition_kinds();
  static const EventAlertParams ev = event_alert_params();
  long long changed = w.exec_params1(conditions, kinds)[0].as<long long>();
  // The query compares events with the last sequence of cleared alerts too, so resolving an event
  // alert does not bring it back: if it covered events up to 40, event 40 raises nothing again and
  // event 41 opens a new one.
  if (!ev.kinds.empty())
    changed += w.exec_params1(kEventAlerts, ev.kinds, ev.words, ev.severities, ev.sentences)[0]
                   .as<long long>();
  return changed > 0;
}

// An empty machine means no filter by machine, and a limit of 0 means no limit, because nullif
// turns it into LIMIT NULL.
json open_alerts(pqxx::transaction_base& w, const std::string& machine, int limit) {
  json out = json::array();
  const std::string sql = std::string("SELECT ") + kAlertColumns +
                          " FROM alerts WHERE cleared IS NULL AND ($1 = '' OR machine = $1) "
                          "ORDER BY " +
                          kSeverityOrder + ", acknowledged IS NOT NULL, id LIMIT nullif($2, 0)";
  for (const auto& r : w.exec_params(sql, machine, limit)) out.push_back(alert_json(r));
  return out;
}

// Unlike in open_alerts, naming no machine finds nothing: the empty list becomes an empty array,
// which no row matches.
json open_alerts_of(pqxx::transaction_base& w, const std::vector<std::string>& machines) {
  json out = json::array();
  std::string ids;  // machine ids are letters, digits, '-' and '_'
  for (const std::string& m : machines) ids += (ids.empty() ? "" : ",") + m;
  const std::string sql = std::string("SELECT ") + kAlertColumns +
                          " FROM alerts WHERE cleared IS NULL AND machine = "
                          "ANY(string_to_array($1, ',')) ORDER BY " +
                          kSeverityOrder + ", acknowledged IS NOT NULL, id";
  for (const auto& r : w.exec_params(sql, ids)) out.push_back(alert_json(r));
  return out;
}

// In English whatever the viewer's language, and not escaped for HTML. A kind outside the table,
// as well as one that ends by itself, gives its words alone.
std::string alert_text(const json& a) {
  const std::string words = alert_words(Lang::en, a);
  const AlertKindInfo* k = alert_kind(a["kind"].get<std::string>());
  // The collector's own alerts have always said what they found; the events' say their words.
  if (k && k->ends == Ends::by_operator && k->kind != "books damaged" &&
      !a["detail"].get<std::string>().empty())
    return words + ": " + a["detail"].get<std::string>();
  return words;
}

std::string alert_badge(Lang lang, const json& a) {
  // Going through the table means the class and data-severity carry one of its words even if the
  // row holds something else.
  const SeverityInfo& s = severity_info(a["severity"].get<std::string>());
  const bool acked = !a["acknowledged"].get<std::string>().empty();
  return "<span class=\"alert " + std::string(s.stored) + (acked ? " acked" : "") +
         "\" data-alert=\"" + std::to_string(a["id"].get<long long>()) + "\" data-severity=\"" +
         std::string(s.stored) + "\"><span class=\"shape\" " + "aria-hidden=\"true\">" + s.shape +
         "</span> <span class=\"severity\">" + tr(lang, s.words) + "</span> " +
         esc(alert_words(lang, a)) +
         (acked ? " <span class=\"ack\">✓ " + std::string(tr(lang, "acknowledged")) + "</span>"
                : "") +
         "</span>";
}

std::string alert_rows(Lang lang, const json& alerts, const Session& s, bool machine_column) {
  // This decides just which forms are drawn; post_alert checks the right again for itself.
  const bool may_handle = may(s.role, Right::handle_alerts);
  std::string h = "<table class=\"alerts\" id=\"open-alerts\"><tr><th>" +
                  std::string(tr(lang, "Alert")) + "</th>" +
                  (machine_column ? "<th>" + std::string(tr(lang, "Machine")) + "</th>" : "") +
                  "<th>" + tr(lang, "Raised") + "</th><th>" + tr(lang, "Details") + "</th><th>" +
                  tr(lang, "Acknowledged") + "</th></tr>";
  if (alerts.empty())
    h += "<tr><td colspan=\"5\">" + std::string(tr(lang, "No open alerts.")) + "</td></tr>";
  for (const auto& a : alerts) {
    const std::string id = std::to_string(a["id"].get<long long>());
    const std::string machine = a["machine"];
    // Has to fit the pattern in back_to, or the operator lands on /alerts after sending a form
    // from a machine's page.
    const std::string back = machine_column ? "/alerts" : "/machine/" + machine;
    h += "<tr data-alert=\"" + id + "\"><td>" + alert_badge(lang, a) + "</td>";
    if (machine_column)
      h += "<td><a href=\"/machine/" + esc(machine) + "\">" + esc(machine) + "</a></td>";
    h += "<td>" + esc(a["raised"]) + "</td><td>" + esc(alert_detail(lang, a)) + "</td><td>";
    // The action serves as the last part of the path, which post_alert reads back, and as the
    // button's class. Label and placeholder arrive as catalogue keys marked with N_ and are
    // translated here.
    auto form = [&](const char* action, const char* label, const char* placeholder) {
      return "<form class=\"note\" method=\"post\" action=\"/alert/" + id + "/" + action +
             "\"><input type=\"hidden\" name=\"csrf\" value=\"" + esc(s.csrf) +
             "\"><input type=\"hidden\" name=\"back\" value=\"" + esc(back) +
             "\"><input name=\"note\" required maxlength=\"500\" placeholder=\"" +
             esc(tr(lang, placeholder)) + "\" aria-label=\"" + esc(tr(lang, placeholder)) +
             "\"><button class=\"" + action + "\">" + tr(lang, label) + "</button></form>";
    };
    if (!a["acknowledged"].get<std::string>().empty())
      h += esc(fill(tr(lang, "{} by {}"), {a["acknowledged"].get<std::string>(),
                                           a["acknowledged_by"].get<std::string>()})) +
           ": <q class=\"note\">" + esc(a["note"]) + "</q>";
    else if (may_handle)
      h += form("acknowledge", N_("Acknowledge"), N_("what was done"));
    else
      h += tr(lang, "not yet");
    // Does not depend on the acknowledgement: an alert may be resolved straight away, or after it
    // was acknowledged.
    if (may_handle && a["ends"] == "by_operator")
      h += form("resolve", N_("Resolve"), N_("how it was resolved"));
    h += "</td></tr>";
  }
  return h + "</table>";
}

void get_alerts(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res, Right::see);
  if (!s) return;
  const Lang lang = request_lang(req);
  json alerts;
  long long all = 0;
  {
    // The block ends the transaction before the page is put together.
    pqxx::read_transaction w(ctx.db());
    alerts = open_alerts(w, "", kPage);
    // Counted apart because the list stops at kPage: with 130 open alerts the page says 130 and
    // shows 100.
    all = w.exec("SELECT count(*) FROM alerts WHERE cleared IS NULL")[0][0].as<long long>();
  }
  std::string body =
      "<h2>" + std::string(tr(lang, "Open alerts")) + "</h2>" + alerts_nav(lang) + "<p>" +
      esc(fill(tr(lang, "{} open alerts; an alert lasts until it is resolved."),
               {std::to_string(all)})) +
      (all > kPage
           ? " " + esc(fill(tr(lang, "The {} most severe are shown."), {std::to_string(kPage)}))
           : std::string()) +
      "</p>" + alert_rows(lang, alerts, *s, true);
  // The fragment is the content of the "live" element without the page around it.
  if (req.has_param("fragment")) return res.set_content(body, "text/html");
  res.set_content(
      page(lang, tr(lang, "Open alerts"), "<div id=\"live\">" + body + "</div>", s->name, s->csrf),
      "text/html");
}

void get_alert_history(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = page_session(ctx, req, res, Right::see);
  if (!s) return;
  const Lang lang = request_lang(req);
  // At most 18 digits, so that std::stoll below cannot overflow a long long.
  static const std::regex machine_id("[A-Za-z0-9_-]{1,64}"), number("[0-9]{1,18}");
  std::string machine = req.get_param_value("machine");
  // A malformed id is dropped, which shows the history of all machines instead of an error.
  if (!std::regex_match(machine, machine_id)) machine.clear();
  const std::string before_text = req.get_param_value("before");
  // Without a usable "before" the bound is 2^62, far above the ids, so the first page starts at
  // the newest alert.
  const long long before =
      std::regex_match(before_text, number) ? std::stoll(before_text) : (1LL << 62);
  std::string body = "<h2>" + std::string(tr(lang, "Alert history")) + "</h2>" + alerts_nav(lang);
  body += "<form class=\"filter\" method=\"get\" action=\"/alerts/history\"><label>" +
          std::string(tr(lang, "Machine")) + " <input name=\"machine\" value=\"" + esc(machine) +
          "\" pattern=\"[A-Za-z0-9_-]{1,64}\"></label><button>" + tr(lang, "Show") +
          "</button></form>";
  body += "<table class=\"alerts\" id=\"history\"><tr><th>" + std::string(tr(lang, "Alert")) +
          "</th><th>" + tr(lang, "Machine") + "</th><th>" + tr(lang, "Raised") + "</th><th>" +
          tr(lang, "Details") + "</th><th>" + tr(lang, "Acknowledged") + "</th><th>" +
          tr(lang, "Resolved") + "</th></tr>";
  // Ends up as the lowest id on the page, the exclusive bound of the next one. With ids 1 to 250
  // the pages are 250 to 151, then 150 to 51 with before=151, then 50 to 1.
  long long last = 0;
  int n = 0;
  {
    pqxx::read_transaction w(ctx.db());
    const std::string sql = std::string("SELECT ") + kAlertColumns +
                            " FROM alerts WHERE id < $1 AND ($2 = '' OR machine = $2) "
                            "ORDER BY id DESC LIMIT $3";
    for (const auto& r : w.exec_params(sql, before, machine, kPage)) {
      const json a = alert_json(r);
      last = a["id"];
      ++n;
      const std::string m = a["machine"];
      body += "<tr data-alert=\"" + std::to_string(last) + "\"><td>" + alert_badge(lang, a) +
              "</td><td><a href=\"/machine/" + esc(m) + "\">" + esc(m) + "</a></td><td>" +
              esc(a["raised"]) + "</td><td>" + esc(alert_detail(lang, a)) + "</td><td>";
      if (!a["acknowledged"].get<std::string>().empty())
        body += esc(fill(tr(lang, "{} by {}"), {a["acknowledged"].get<std::string>(),
                                                a["acknowledged_by"].get<std::string>()})) +
                ": <q class=\"note\">" + esc(a["note"]) + "</q>";
      body += "</td><td>";
      // A cleared alert without a resolver was ended by conditions_sql, which sets the clearing
      // time and no name.
      if (a["cleared"].get<std::string>().empty())
        body += "<strong>" + std::string(tr(lang, "open")) + "</strong>";
      else if (a["resolved_by"].get<std::string>().empty())
        body += esc(fill(tr(lang, "{}, by itself"), {a["cleared"].get<std::string>()}));
      else
        body += esc(fill(tr(lang, "{} by {}"),
                         {a["cleared"].get<std::string>(), a["resolved_by"].get<std::string>()})) +
                ": <q class=\"note\">" + esc(a["resolution"]) + "</q>";
      body += "</td></tr>";
    }
  }
  body += "</table>";
  // A page that is not full is the last one. Exactly 200 alerts still give a link on the second
  // page, and it leads to an empty table.
  if (n == kPage)
    body += "<p><a id=\"older\" href=\"/alerts/history?before=" + std::to_string(last) +
            (machine.empty() ? "" : "&amp;machine=" + esc(machine)) + "\">" +
            tr(lang, "Older alerts") + "</a></p>";
  res.set_content(page(lang, tr(lang, "Alert history"), body, s->name, s->csrf), "text/html");
}

void post_alert(WebContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const auto s = form_session(ctx, req, res);
  if (!s) return;
  const Lang lang = request_lang(req);
  if (!may(s->role, Right::handle_alerts))
    return answer(res, lang, *s, 403, tr(lang, refusal(Right::handle_alerts)));
  // The two captures come from the route's pattern. It has to limit the id to digits that fit a
  // long long, since std::stoll throws otherwise, and the action to the two known ones, since
  // anything but "acknowledge" is handled as resolving.
  const std::string action = req.matches[2];
  const long long id = std::stoll(req.matches[1]);
  const std::string note = trimmed(req.get_param_value("note"));
  if (note.empty()) return answer(res, lang, *s, 400, tr(lang, "Write a note: what was done."));
  if (note.size() > kNoteLimit || !plain_text(note))
    return answer(res, lang, *s, 400, tr(lang, "A note is plain text of at most 500 bytes."));
  pqxx::work w(ctx.db());
  // FOR UPDATE makes a second request for the same alert wait for the first to finish, after which
  // it sees the new state and gets the 409 below. The early returns leave the transaction
  // uncommitted, so it is rolled back.
  const auto r = w.exec_params(
      "SELECT machine, kind, acknowledged_by, cleared IS NOT NULL FROM "
      "alerts WHERE id = $1 FOR UPDATE",
      id);
  if (r.empty()) return answer(res, lang, *s, 404, tr(lang, "No such alert."));
  const std::string machine = r[0][0].as<std::string>(), kind = r[0][1].as<std::string>();
  if (r[0][3].as<bool>())
    return answer(res, lang, *s, 409, tr(lang, "This alert is resolved already."));
  if (action == "acknowledge") {
    // The first acknowledgement stands; a later one would overwrite its name and note.
    if (!r[0][2].is_null())
      return answer(
          res, lang, *s, 409,
          fill(tr(lang, "{} acknowledged this alert already."), {r[0][2].as<std::string>()}));
    w.exec_params(
        "UPDATE alerts SET acknowledged = now(), acknowledged_by = $2, note = $3 WHERE id = $1", id,
        s->name, note);
  } else {
    const AlertKindInfo* k = alert_kind(kind);
    // Clearing such an alert by hand would not last: while its condition holds, the next
    // keep_alerts would raise it anew.
    if (k && k->ends == Ends::by_itself)
      return answer(res, lang, *s, 409,
                    tr(lang, "This alert ends by itself when its cause ends: acknowledge it."));
    w.exec_params(
        "UPDATE alerts SET cleared = now(), resolved_by = $2, resolution = $3 WHERE id = $1", id,
        s->name, note);
  }
  // Booked in the same transaction, so the change and its record are committed together or not at
  // all.
  book_action(w, s->name, action, machine, id, kind + ": " + note);
  w.commit();
  // After the commit, because a reader reacting to the signal earlier would still find the old
  // row.
  ctx.changes.bump();
  // With 303 the browser fetches the page by GET, so reloading it does not send the form again.
  res.set_redirect(back_to(req), 303);
}

}  // namespace fr::floor
