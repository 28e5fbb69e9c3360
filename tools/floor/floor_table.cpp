/*
 * Builds the HTML of a sortable, filterable, paged table whose sorting, filtering and totals are
 * done in SQL. A request's parameters become a Query, with unusable sort, page and size values
 * falling back to defaults; the Query then supplies the SQL parameters and ordering, and is copied
 * and altered to make the heading and pager links. One array of columns drives the headings, the
 * totals row, the cells and the ORDER BY. The filter form parses the same parameters by itself, so
 * the form and the table can be produced separately.
 */
#include "floor/floor_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

#include "floor/alerts.h"
#include "floor/commands.h"
#include "floor/floor_data.h"
#include "floor/html.h"
#include "floor/language.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

// Decides a column's sort expression, its totals cell and its row cell, so a new kind needs a look
// at sort_sql and at both loops of floor_table.
enum class Kind { text, number, ratio, alerts };

// The table's columns, one entry each: what the page shows, sorts by and totals.
struct FloorColumn {
  const char* key;    // the sort key in the page's address
  const char* label;  // the heading
  Kind kind;
  const char* field;      // the machine's value (the numerator of a ratio), a column of kRows
  const char* over = "";  // a ratio's denominator
};

// The first entry has two special roles: it is the sort used when none matches, and its totals
// cell holds the label and the row count. Reordering must keep the machine column first.
constexpr FloorColumn kFloorColumns[] = {
    {"machine", N_("Machine"), Kind::text, "id"},
    {"state", N_("State"), Kind::text, "status"},
    {"last_seen", N_("Last seen"), Kind::text, "last_seen"},
    {"credits", N_("Credits"), Kind::number, "credits"},
    {"stakes_today", N_("Stakes today"), Kind::number, "stakes_today"},
    {"paid_today", N_("Paid today"), Kind::number, "payouts_today"},
    {"return_today", N_("Return today"), Kind::ratio, "payouts_today", "stakes_today"},
    {"stakes", N_("Lifetime stakes"), Kind::number, "stakes"},
    {"paid", N_("Lifetime paid"), Kind::number, "payouts"},
    {"return", N_("Lifetime return"), Kind::ratio, "payouts", "stakes"},
    {"fee_revenue", N_("Lifetime fee revenue"), Kind::number, "fee_revenue"},
    {"reserve", N_("Reserve"), Kind::number, "reserve"},
    {"alerts", N_("Alerts"), Kind::alerts, "alerts"},
};

constexpr int kPageSizes[] = {25, 50, 100, 200};
// Must be one of kPageSizes, or the form would have no option to select for it. Links leave this
// size out.
constexpr int kDefaultPageSize = 50;

// What the alert filter offers for a stored kind: its words ("return over …%").
std::string kind_words(Lang lang, const std::string& kind) {
  const AlertKindInfo* k = alert_kind(kind);
  return k ? fill(tr(lang, k->words), {"…"}) : kind;
}

struct Query {
  std::string sort = "machine", dir = "asc", state, alert, q;
  int page = 1, per = kDefaultPageSize;
};

// The sort is taken only when it equals a column's key and the direction only when it is desc, so
// both come out as fixed words. State, alert and search keep the request's text, so they have to
// be bound as SQL parameters and escaped where they are shown.
Query query_of(const httplib::Request& req) {
  Query q;
  const std::string sort = req.get_param_value("sort");
  for (const FloorColumn& c : kFloorColumns)
    if (sort == c.key) q.sort = sort;
  if (req.get_param_value("dir") == "desc") q.dir = "desc";
  q.state = req.get_param_value("state");
  q.alert = req.get_param_value("alert");
  q.q = req.get_param_value("q").substr(0, 64);
  // stoi throws on an absent or non-numeric value, which leaves page 1; 0 and negative numbers are
  // raised to 1.
  try {
    q.page = std::max(1, std::stoi(req.get_param_value("page")));
  } catch (const std::exception&) {
  }
  try {
    // Only a listed size is taken: per=100 is used, per=30 leaves 50.
    const int per = std::stoi(req.get_param_value("per"));
    for (int p : kPageSizes)
      if (p == per) q.per = per;
  } catch (const std::exception&) {
  }
  return q;
}

// Parts at their default are left out: page 2 with 50 rows adds page=2 but no per. The ampersands
// are plain, so callers pass the result through esc before putting it in an attribute.
std::string href(const Query& q) {
  std::string h = "/?sort=" + q.sort + "&dir=" + q.dir;
  if (!q.state.empty()) h += "&state=" + url_encode(q.state);
  if (!q.alert.empty()) h += "&alert=" + url_encode(q.alert);
  if (!q.q.empty()) h += "&q=" + url_encode(q.q);
  if (q.per != kDefaultPageSize) h += "&per=" + std::to_string(q.per);
  if (q.page != 1) h += "&page=" + std::to_string(q.page);
  return h;
}

double number(const json& m, const char* field) {
  const auto it = m.find(field);
  return it != m.end() && it->is_number() ? it->get<double>() : 0.0;
}

// What a column sorts by, in SQL over kRows' columns: a ratio without stakes below any return.
std::string sort_sql(const FloorColumn& c) {
  if (c.kind == Kind::text) return std::string(c.field) + " COLLATE \"C\"";
  // nullif turns 0 stakes into null, so the division gives null instead of an error, and coalesce
  // makes that -1; 0 paid on 100 staked gives 0 and sorts above it.
  if (c.kind == Kind::ratio)
    return std::string("coalesce(") + c.field + " / nullif(" + c.over + ", 0), -1)";
  return c.field;
}

// Every machine's row of the table, filtered by $1 state, $2 a part of the id, $3 an alert ('',
// 'any', 'none' or a stored kind): the machines' own rows, today's daily meters and the open
// alerts, never the rounds.
const std::string kRows =
    R"sql(
WITH rows AS (
SELECT m.id, m.status, coalesce(to_char(m.last_seen, 'YYYY-MM-DD HH24:MI:SS'), '') AS last_seen,
  coalesce((SELECT sum(x::double precision) FROM jsonb_array_elements_text(
    CASE WHEN jsonb_typeof(m.state->'credits') = 'array' THEN m.state->'credits' ELSE '[]' END) x),
    0) AS credits,
  CASE WHEN jsonb_typeof(m.state->'reserve') = 'number' THEN (m.state->>'reserve')::double precision
       ELSE 0 END AS reserve,
  coalesce(d.stakes, 0) AS stakes_today, coalesce(d.payouts, 0) AS payouts_today,
  coalesce(t.bet, 0) AS stakes, coalesce(t.won, 0) AS payouts, coalesce(t.fee, 0) AS fee_revenue,
  coalesce(a.n, 0) AS alerts, m.floor_disabled
FROM machines m
LEFT JOIN daily d ON d.machine = m.id AND d.day = current_date
)sql" +
    std::string(kLifetimeTotals) +
    R"sql(LEFT JOIN (SELECT machine, count(*) AS n FROM alerts WHERE cleared IS NULL GROUP BY 1) a
  ON a.machine = m.id
WHERE ($1 = '' OR m.status = $1) AND ($2 = '' OR strpos(lower(m.id), lower($2)) > 0)
  AND CASE $3 WHEN '' THEN true WHEN 'any' THEN a.n > 0 WHEN 'none' THEN a.n IS NULL
      ELSE EXISTS (SELECT 1 FROM alerts x WHERE x.machine = m.id AND x.cleared IS NULL
                   AND x.kind = $3) END)
SELECT id, status, last_seen, credits, reserve, stakes_today, payouts_today, stakes, payouts,
  fee_revenue, alerts, floor_disabled,
  (SELECT command FROM commands c WHERE c.machine = r.id AND c.state = 'pending'
   ORDER BY c.id DESC LIMIT 1),
  count(*) OVER (), sum(credits) OVER (), sum(reserve) OVER (), sum(stakes_today) OVER (),
  sum(payouts_today) OVER (), sum(stakes) OVER (), sum(payouts) OVER (),
  sum(fee_revenue) OVER (), count(*) FILTER (WHERE alerts > 0) OVER ()
FROM rows r)sql";
// The names follow the first ten columns of the select at the end of kRows. read_page relies on
// the positions: columns 3 to 9 are amounts, and the total of column i is column i + 11, so
// credits is 3 and its total 14.
constexpr const char* kRowFields[] = {"id",      "status",       "last_seen",     "credits",
                                      "reserve", "stakes_today", "payouts_today", "stakes",
                                      "payouts", "fee_revenue"};

// One page of the table, and the totals of every row the filter keeps.
struct TablePage {
  std::vector<json> rows;
  long long count = 0;
  json totals = json::object();
};

// Takes the query by reference because a page past the end is replaced by the last one, and the
// caller's pager must show the page really read.
TablePage read_page(pqxx::connection& db, Query& q, const FloorColumn& by) {
  pqxx::read_transaction w(db);
  // Only fixed column names and directions are joined into the text; the filter values are bound
  // as parameters. The id breaks ties, since rows with equal sort values could otherwise move
  // between pages and be shown twice or skipped.
  const std::string sql = std::string(kRows) + " ORDER BY " + sort_sql(by) +
                          (q.dir == "desc" ? " DESC" : " ASC") +
                          ", id COLLATE \"C\" LIMIT $4 OFFSET $5";
  TablePage p;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The offset is widened before multiplying, as a huge page number would overflow an int; page
    // 3 with 50 rows skips 100.
    const auto r = w.exec_params(sql, q.state, q.q, q.alert, q.per,
                                 static_cast<long long>(q.page - 1) * q.per);
    if (r.empty() && q.page > 1 && attempt == 0) {
      // Past the last page: the last page instead.
      const auto n = w.exec_params1("SELECT count(*) FROM (" + std::string(kRows) + ") c", q.state,
                                    q.q, q.alert)[0]
                         .as<long long>();
      // Rounds up: 120 rows at 50 a page give (120 + 49) / 50 = 3, and no rows give page 1. The
      // count needs its own query because an empty page carries no window totals.
      q.page = std::max<long long>(1, (n + q.per - 1) / q.per);
      continue;
    }
    for (const auto& row : r) {
      json m;
      m["id"] = row[0].as<std::string>();
      m["status"] = row[1].as<std::string>();
      m["last_seen"] = row[2].as<std::string>();
      for (int i = 3; i < 10; ++i) m[kRowFields[i]] = row[i].as<double>();
      m["disabled"] = row[11].is_null() ? json() : json(row[11].as<bool>());
      m["pending_command"] = row[12].is_null() ? "" : row[12].as<std::string>();
      // The alert query runs only for rows whose count is above 0, so a page costs at most one for
      // each row shown.
      m["alert_items"] = row[10].as<long long>() > 0 ? open_alerts(w, m["id"]) : json::array();
      // Window functions are computed before LIMIT, so each row carries the same count and totals
      // for the whole filtered set.
      p.count = row[13].as<long long>();
      for (int i = 3; i < 10; ++i) p.totals[kRowFields[i]] = row[i + 11].as<double>();
      p.totals["alerts"] = row[21].as<long long>();
      p.rows.push_back(std::move(m));
    }
    break;
  }
  return p;
}

std::string percent(double a, double b) {
  if (b <= 0) return "";
  char out[32];
  std::snprintf(out, sizeof out, "%.2f%%", a / b * 100);
  return out;
}

std::string state_cell(Lang lang, const json& m) {
  const std::string st = m["status"];
  // The state in words and a mark, not by colour alone.
  const char* mark = st == "online" ? "&#9679;" : st == "offline" ? "&#9675;" : "&#9650;";
  return "<td class=\"state " + std::string(st == "online" ? "ok" : "off") + "\">" + mark + " " +
         esc(st) + disabled_mark(lang, m["disabled"], m["pending_command"]) + "</td>";
}

}  // namespace

std::string url_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string o;
  // Unsigned bytes keep isalnum defined and the index into hex within 0 to 15 for non-ASCII text;
  // a space becomes %20.
  for (unsigned char c : s)
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      o += static_cast<char>(c);
    } else {
      o += '%';
      o += hex[c >> 4];
      o += hex[c & 15];
    }
  return o;
}

std::string floor_filters(pqxx::connection& db, const httplib::Request& req) {
  const Query q = query_of(req);
  const Lang lang = request_lang(req);
  // Seeded so that both are offered even when no machine is in one of them; the sets also sort the
  // options and drop duplicates.
  std::set<std::string> states{"online", "offline"}, kinds;
  {
    pqxx::read_transaction w(db);
    for (const auto& r : w.exec("SELECT DISTINCT status FROM machines"))
      states.insert(r[0].as<std::string>());
    for (const auto& r : w.exec("SELECT DISTINCT kind FROM alerts WHERE cleared IS NULL"))
      kinds.insert(r[0].as<std::string>());
  }
  // The hidden fields carry the sort through a new filter. The page is not carried, so a changed
  // filter starts at page 1.
  std::string h =
      "<form class=\"filters\" method=\"get\" action=\"/\" id=\"filters\">"
      "<input type=\"hidden\" name=\"sort\" value=\"" +
      esc(q.sort) + "\"><input type=\"hidden\" name=\"dir\" value=\"" + esc(q.dir) + "\"><label>" +
      esc(tr(lang, "Search")) + " <input name=\"q\" id=\"search\" size=\"12\" placeholder=\"" +
      esc(tr(lang, "machine")) + "\" value=\"" + esc(q.q) + "\"></label><label>" +
      esc(tr(lang, "State")) + " <select name=\"state\" id=\"state-filter\"><option value=\"\">" +
      esc(tr(lang, "any")) + "</option>";
  for (const std::string& s : states)
    h += "<option value=\"" + esc(s) + "\"" + (s == q.state ? " selected" : "") + ">" + esc(s) +
         "</option>";
  h += "</select></label><label>" + esc(tr(lang, "Alert")) +
       " <select name=\"alert\" id=\"alert-filter\"><option value=\"\">" +
       esc(tr(lang, "any or none")) + "</option><option value=\"any\"" +
       (q.alert == "any" ? " selected" : "") + ">" + esc(tr(lang, "with an alert")) +
       "</option><option value=\"none\"" + (q.alert == "none" ? " selected" : "") + ">" +
       esc(tr(lang, "without alerts")) + "</option>";
  // A chosen kind may no longer have an open alert; without this its option would be missing and
  // the form would show no alert filter while the table still applied it.
  if (!q.alert.empty() && q.alert != "any" && q.alert != "none") kinds.insert(q.alert);
  for (const std::string& k : kinds)
    h += "<option value=\"" + esc(k) + "\"" + (k == q.alert ? " selected" : "") + ">" +
         esc(kind_words(lang, k)) + "</option>";
  h += "</select></label><label>" + esc(tr(lang, "Rows")) + " <select name=\"per\" id=\"per\">";
  for (int p : kPageSizes)
    h += "<option" + std::string(p == q.per ? " selected" : "") + ">" + std::to_string(p) +
         "</option>";
  return h + "</select></label><button id=\"apply\">" + esc(tr(lang, "Show")) + "</button></form>";
}

std::string floor_table(pqxx::connection& db, const httplib::Request& req) {
  Query q = query_of(req);
  const Lang lang = request_lang(req);
  const FloorColumn* by = &kFloorColumns[0];
  for (const FloorColumn& c : kFloorColumns)
    if (q.sort == c.key) by = &c;
  const bool desc = q.dir == "desc";
  const TablePage got = read_page(db, q, *by);
  std::string h = "<table id=\"machines\" class=\"floor\"><thead><tr>";
  for (const FloorColumn& c : kFloorColumns) {
    // Each heading links to the current query with its own sort, from page 1. Following the
    // current ascending column turns it descending; another column starts ascending.
    Query s = q;
    s.sort = c.key;
    s.page = 1;
    s.dir = q.sort == c.key && !desc ? "desc" : "asc";
    const char* arrow = q.sort != c.key ? "" : desc ? " &#9660;" : " &#9650;";
    h += std::string("<th><a class=\"sort\" data-sort=\"") + c.key + "\" href=\"" + esc(href(s)) +
         "\">" + esc(tr(lang, c.label)) + arrow + "</a></th>";
  }
  h += "</tr></thead><tbody>";
  // The totals of every row the filter keeps, on every page.
  h += "<tr class=\"totals\" id=\"totals\">";
  // A total return is computed from the summed amounts, not averaged: 90 paid on 100 and 10 on 300
  // give 100 / 400, 25.00%.
  for (const FloorColumn& c : kFloorColumns) {
    if (&c == &kFloorColumns[0])
      h += "<td>" + esc(tr(lang, "Total")) + " (" + std::to_string(got.count) + ")</td>";
    else if (c.kind == Kind::alerts)
      h += "<td data-key=\"alerts\">" + std::to_string(got.totals.value("alerts", 0LL)) + "</td>";
    else if (c.kind == Kind::text)
      h += "<td></td>";
    else
      h += std::string("<td data-key=\"") + c.key + "\">" +
           (c.kind == Kind::ratio ? percent(number(got.totals, c.field), number(got.totals, c.over))
                                  : num(number(got.totals, c.field))) +
           "</td>";
  }
  h += "</tr>";
  // Rounds up as read_page does, with one page for an empty table, so the pager then reads 1 / 1.
  const long long pages = std::max<long long>(1, (got.count + q.per - 1) / q.per);
  for (const json& m : got.rows) {
    const std::string id = m["id"];
    h += "<tr data-machine=\"" + esc(id) + "\">";
    for (const FloorColumn& c : kFloorColumns) {
      if (c.kind == Kind::text && std::string(c.key) == "machine")
        h += "<td><a href=\"/machine/" + esc(id) + "\">" + esc(id) + "</a></td>";
      else if (c.kind == Kind::text && std::string(c.key) == "state")
        h += state_cell(lang, m);
      else if (c.kind == Kind::text)
        h += "<td>" + esc(m[c.field].get<std::string>()) + "</td>";
      else if (c.kind == Kind::number)
        h += std::string("<td data-key=\"") + c.key + "\">" + num(number(m, c.field)) + "</td>";
      else if (c.kind == Kind::ratio)
        h += std::string("<td data-key=\"") + c.key + "\">" +
             percent(number(m, c.field), number(m, c.over)) + "</td>";
      else {
        h += "<td class=\"alerts\">";
        for (const auto& a : m["alert_items"]) h += alert_badge(lang, a);
        h += "</td>";
      }
    }
    h += "</tr>";
  }
  h += "</tbody></table>";
  if (got.rows.empty()) h += "<p id=\"no-rows\">" + esc(tr(lang, "No machine matches.")) + "</p>";
  h += "<p class=\"pager\" id=\"pager\">";
  if (q.page > 1) {
    Query p = q;
    p.page = q.page - 1;
    h += "<a rel=\"prev\" href=\"" + esc(href(p)) + "\">&larr; " + esc(tr(lang, "previous")) +
         "</a> ";
  }
  h += esc(tr(lang, "Page")) + " " + std::to_string(q.page) + " / " + std::to_string(pages);
  if (q.page < pages) {
    Query p = q;
    p.page = q.page + 1;
    h += " <a rel=\"next\" href=\"" + esc(href(p)) + "\">" + esc(tr(lang, "next")) + " &rarr;</a>";
  }
  return h + "</p>";
}

}  // namespace fr::floor
