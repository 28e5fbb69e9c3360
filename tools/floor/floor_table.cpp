#include "floor/floor_table.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

#include "floor/alerts.h"
#include "floor/commands.h"
#include "floor/html.h"
#include "floor/language.h"

namespace fr::floor {
namespace {

using json = nlohmann::json;

enum class Kind { text, number, ratio, alerts };

// The table's columns, one entry each: what the page shows, sorts by and totals.
struct FloorColumn {
  const char* key;    // the sort key in the page's address
  const char* label;  // the heading
  Kind kind;
  const char* field;      // the machine's value (the numerator of a ratio)
  const char* over = "";  // a ratio's denominator
};

constexpr FloorColumn kFloorColumns[] = {
    {"machine", N_("Machine"), Kind::text, "id"},
    {"state", N_("State"), Kind::text, "status"},
    {"last_seen", N_("Last seen"), Kind::text, "last_seen"},
    {"credits", N_("Credits"), Kind::number, "credits"},
    {"stakes_today", N_("Stakes today"), Kind::number, "stakes_today"},
    {"paid_today", N_("Paid today"), Kind::number, "payouts_today"},
    {"return_today", N_("Return today"), Kind::ratio, "payouts_today", "stakes_today"},
    {"stakes", N_("Stakes"), Kind::number, "stakes"},
    {"paid", N_("Paid"), Kind::number, "payouts"},
    {"return", N_("Return"), Kind::ratio, "payouts", "stakes"},
    {"fee_revenue", N_("Fee revenue"), Kind::number, "fee_revenue"},
    {"reserve", N_("Reserve"), Kind::number, "reserve"},
    {"alerts", N_("Alerts"), Kind::alerts, "alerts"},
};

constexpr int kPageSizes[] = {25, 50, 100, 200};
constexpr int kDefaultPageSize = 50;

// What the alert filter offers for a stored kind: its words ("return over …%").
std::string kind_words(Lang lang, const std::string& kind) {
  const AlertKindInfo* k = alert_kind(kind);
  return k ? fill(tr(lang, k->words), {"…"}) : kind;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Query {
  std::string sort = "machine", dir = "asc", state, alert, q;
  int page = 1, per = kDefaultPageSize;
};

Query query_of(const httplib::Request& req) {
  Query q;
  const std::string sort = req.get_param_value("sort");
  for (const FloorColumn& c : kFloorColumns)
    if (sort == c.key) q.sort = sort;
  if (req.get_param_value("dir") == "desc") q.dir = "desc";
  q.state = req.get_param_value("state");
  q.alert = req.get_param_value("alert");
  q.q = req.get_param_value("q").substr(0, 64);
  try {
    q.page = std::max(1, std::stoi(req.get_param_value("page")));
  } catch (const std::exception&) {
  }
  try {
    const int per = std::stoi(req.get_param_value("per"));
    for (int p : kPageSizes)
      if (p == per) q.per = per;
  } catch (const std::exception&) {
  }
  return q;
}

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

// A ratio's value for sorting: no stakes sorts below any return.
double sort_value(const json& m, const FloorColumn& c) {
  if (c.kind == Kind::alerts) return static_cast<double>(m[c.field].size());
  if (c.kind == Kind::ratio) {
    const double d = number(m, c.over);
    return d > 0 ? number(m, c.field) / d : -1;
  }
  return number(m, c.field);
}

std::string percent(double a, double b) {
  if (b <= 0) return "";
  char out[32];
  std::snprintf(out, sizeof out, "%.2f%%", a / b * 100);
  return out;
}

bool keeps(const json& m, const Query& q) {
  if (!q.state.empty() && m["status"].get<std::string>() != q.state) return false;
  const json& alerts = m["alert_items"];
  if (q.alert == "any" && alerts.empty()) return false;
  if (q.alert == "none" && !alerts.empty()) return false;
  if (!q.alert.empty() && q.alert != "any" && q.alert != "none" &&
      std::none_of(alerts.begin(), alerts.end(),
                   [&](const json& a) { return a.value("kind", std::string()) == q.alert; }))
    return false;
  return q.q.empty() || lower(m["id"].get<std::string>()).find(lower(q.q)) != std::string::npos;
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

std::string floor_filters(const json& machines, const httplib::Request& req) {
  const Query q = query_of(req);
  const Lang lang = request_lang(req);
  std::set<std::string> states{"online", "offline"}, kinds;
  for (const auto& m : machines) {
    states.insert(m["status"].get<std::string>());
    for (const auto& a : m["alert_items"]) kinds.insert(a.value("kind", std::string()));
  }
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

std::string floor_table(json machines, const httplib::Request& req) {
  Query q = query_of(req);
  const Lang lang = request_lang(req);
  std::vector<json> kept;
  for (auto& m : machines)
    if (keeps(m, q)) kept.push_back(std::move(m));
  const FloorColumn* by = &kFloorColumns[0];
  for (const FloorColumn& c : kFloorColumns)
    if (q.sort == c.key) by = &c;
  const bool desc = q.dir == "desc";
  std::stable_sort(kept.begin(), kept.end(), [&](const json& a, const json& b) {
    if (by->kind == Kind::text) {
      const std::string x = a[by->field], y = b[by->field];
      return desc ? y < x : x < y;
    }
    const double x = sort_value(a, *by), y = sort_value(b, *by);
    if (x != y) return desc ? y < x : x < y;
    return a["id"].get<std::string>() < b["id"].get<std::string>();
  });
  std::string h = "<table id=\"machines\" class=\"floor\"><thead><tr>";
  for (const FloorColumn& c : kFloorColumns) {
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
  for (const FloorColumn& c : kFloorColumns) {
    if (c.kind == Kind::text || c.kind == Kind::alerts) {
      if (&c == &kFloorColumns[0])
        h += "<td>" + esc(tr(lang, "Total")) + " (" + std::to_string(kept.size()) + ")</td>";
      else if (c.kind == Kind::alerts) {
        std::size_t n = 0;
        for (const json& m : kept) n += m["alerts"].empty() ? 0 : 1;
        h += "<td data-key=\"alerts\">" + std::to_string(n) + "</td>";
      } else
        h += "<td></td>";
      continue;
    }
    double a = 0, b = 0;
    for (const json& m : kept) {
      a += number(m, c.field);
      if (c.kind == Kind::ratio) b += number(m, c.over);
    }
    h += std::string("<td data-key=\"") + c.key + "\">" +
         (c.kind == Kind::ratio ? percent(a, b) : num(a)) + "</td>";
  }
  h += "</tr>";
  const int pages = std::max<int>(1, (static_cast<int>(kept.size()) + q.per - 1) / q.per);
  q.page = std::min(q.page, pages);
  const std::size_t first = static_cast<std::size_t>((q.page - 1) * q.per);
  for (std::size_t i = first; i < kept.size() && i < first + static_cast<std::size_t>(q.per); ++i) {
    const json& m = kept[i];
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
  if (kept.empty()) h += "<p id=\"no-rows\">" + esc(tr(lang, "No machine matches.")) + "</p>";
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
